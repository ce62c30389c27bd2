#include "member_photo.h"

#include "app/client/oru_client.h"
#include "app/core/desktop_state.h"
#include "app/core/picture.h"
#include "app/core/shell_bridge.h"
#include "app/shell/controls/avatar.h"
#include "engine/lifetime.h"

#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

namespace oru {

namespace {

const char* const kPhotoCacheName = "oruPhotoCache";

} // namespace

PhotoCache::PhotoCache(ShellBridge& bridge) : QObject(&bridge), m_bridge(bridge)
{
    setObjectName(QString::fromLatin1(kPhotoCacheName));
}

PhotoCache& PhotoCache::of(ShellBridge& bridge)
{
    auto* found =
        bridge.findChild<PhotoCache*>(QString::fromLatin1(kPhotoCacheName), Qt::FindDirectChildrenOnly);
    return found ? *found : *new PhotoCache(bridge);
}

const QImage* PhotoCache::store(const QString& path, int side, QImage picture)
{
    m_pictures.insert(keyFor(path, side), std::move(picture));
    return m_pictures.find(keyFor(path, side));
}

void PhotoCache::want(QObject* viewer, const QString& path, int side,
                      std::function<void(const QImage*)> shown)
{
    const QString key = keyFor(path, side);
    const auto [flight, fresh] = m_flights.try_emplace(key);
    *flight->second.wanted = true;
    // A viewer that goes is forgotten at once, so the last one going drops the photo.
    const QMetaObject::Connection gone =
        connect(viewer, &QObject::destroyed, this, [this, key](QObject* went) { forget(key, went); });
    flight->second.waiters.push_back(Waiter{viewer, viewer, std::move(shown), gone});
    if (fresh)
        detachFor(this, fly(path, side), "family");
}

void PhotoCache::forget(const QString& key, QObject* viewer)
{
    const auto flight = m_flights.find(key);
    if (flight == m_flights.end())
        return;
    auto& waiters = flight->second.waiters;
    std::erase_if(waiters, [viewer](const Waiter& w) { return w.viewer == viewer; });
    if (waiters.empty())
        *flight->second.wanted = false; // a decode not yet started is skipped
}

QCoro::Task<> PhotoCache::fly(QString path, int side)
{
    const QString key = keyFor(path, side);
    const std::shared_ptr<std::atomic<bool>> wanted = m_flights.at(key).wanted;
    // Ends the flight however it ends: its waiters are let go, and the next view asks anew.
    const auto land = [this, key] {
        const auto flight = m_flights.find(key);
        if (flight == m_flights.end())
            return std::vector<Waiter>();
        std::vector<Waiter> waiters = std::move(flight->second.waiters);
        m_flights.erase(flight);
        for (const Waiter& w : waiters)
            disconnect(w.gone);
        return waiters;
    };
    const QPointer<PhotoCache> self(this);
    std::optional<std::optional<QByteArray>> bytes;
    try {
        auto fetching = awaitFor(this, m_bridge.state().client().fetchPhotoBytes(path));
        bytes = co_await std::move(fetching);
    } catch (const WaitCancelled&) {
        if (self)
            land(); // views that come later ask anew
        throw;
    } catch (const std::exception& e) {
        land();
        qInfo().noquote() << QStringLiteral("photo unreadable: %1").arg(QString::fromUtf8(e.what()));
        co_return;
    }
    if (!bytes)
        co_return; // the cache went with its bridge
    if (!*bytes || (*bytes)->isEmpty() || !*wanted) {
        land(); // nothing to show, or nobody left to show it to: nothing is kept
        co_return;
    }
    // Decoded away from the window's thread, raster formats only, within the kit's limits; anything else is
    // kept as "no picture". Only the decoded picture is kept: the answer's bytes go with it.
    const QByteArray photo = std::move(**bytes);
    std::optional<QImage> picture;
    for (;;) {
        auto decoding = awaitFor(this, PictureDecoder::of(m_bridge).run([photo, side, wanted] {
            // None when skipped: nobody waited when its turn came.
            using Decoded = std::optional<std::optional<QImage>>;
            return *wanted ? Decoded(std::in_place, decodePicture(photo, side, Avatar::kMaxImageSide))
                           : Decoded();
        }));
        const auto decoded = co_await std::move(decoding);
        if (!decoded)
            co_return; // the cache went with its bridge
        if (*decoded && **decoded) {
            picture = std::move(***decoded);
            break;
        }
        if (!*decoded || !*wanted) {
            land(); // the decoder went, or it was skipped and nobody came back: nothing is kept
            co_return;
        }
        // Skipped, and a view came back for it meanwhile: decoded for that one.
    }
    const std::vector<Waiter> waiters = land();
    if (waiters.empty())
        co_return; // nobody waits any more: not kept
    const QImage* kept = store(path, side, std::move(picture).value_or(QImage()));
    for (const Waiter& w : waiters) {
        if (w.live)
            w.shown(kept);
    }
}

MemberPhoto::MemberPhoto(ShellBridge& bridge, const std::optional<OruMember>& member, double size,
                         QWidget* parent)
    // A blank name draws "?" rather than an empty circle.
    : MemberPhoto(bridge, member ? member->name.trimmed() : QString(),
                  member ? member->photoPath : std::nullopt, size, parent)
{}

MemberPhoto::MemberPhoto(ShellBridge& bridge, const QString& name, const std::optional<QString>& photoPath,
                         double size, QWidget* parent)
    : QWidget(parent), m_bridge(bridge), m_path(photoPath), m_size(size), m_avatar(new Avatar(name, size))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_avatar);
    setFixedSize(m_avatar->sizeHint());
}

MemberPhoto* MemberPhoto::ofFamily(ShellBridge& bridge, const QString& familyName,
                                   const std::optional<QString>& photoPath, double size, QWidget* parent)
{
    return new MemberPhoto(bridge, familyInitialName(familyName), photoPath, size, parent);
}

QString MemberPhoto::familyInitialName(const QString& familyName)
{
    return familyName.startsWith(QLatin1String("The ")) ? familyName.mid(4) : familyName;
}

QString MemberPhoto::name() const
{
    return m_avatar->name();
}

bool MemberPhoto::hasPhoto() const
{
    return m_avatar->hasImage();
}

void MemberPhoto::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    if (!m_path || m_path->isEmpty())
        return;
    PhotoCache& cache = PhotoCache::of(m_bridge);
    if (cache.has(*m_path, decodeSide())) {
        showPicture(cache.find(*m_path, decodeSide()));
        return;
    }
    // The cache forgets this view when it goes, so the answer never reaches a view that went.
    cache.want(this, *m_path, decodeSide(), [this](const QImage* picture) { showPicture(picture); });
}

int MemberPhoto::decodeSide() const
{
    return Avatar::decodeSideFor(m_size);
}

void MemberPhoto::showPicture(const QImage* picture)
{
    if (!picture)
        return; // not a picture we read: the initial stays
    m_avatar->setImage(*picture);
    emit photoShown();
}

} // namespace oru
