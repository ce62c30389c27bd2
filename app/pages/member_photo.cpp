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

QCoro::Task<bool> PhotoCache::fetch(QObject* owner, QString path, int side)
{
    const QPointer<PhotoCache> self(this);
    auto fetching = awaitFor(owner, m_bridge.state().client().fetchPhotoBytes(path));
    const auto bytes = co_await std::move(fetching);
    if (!self || !bytes || !*bytes || (*bytes)->isEmpty())
        co_return false; // gone meanwhile, or nothing to show: nothing is kept
    // Decoded away from the window's thread, raster formats only, within the kit's limits; anything else is
    // kept as "no picture". Only the decoded picture is kept: the answer's bytes go with it.
    auto decoding = awaitFor(
        owner, PictureDecoder::of(m_bridge).decode(QByteArray(**bytes), side, Avatar::kMaxImageSide));
    auto decoded = co_await std::move(decoding);
    if (!self || !decoded)
        co_return false;
    store(path, side, std::move(*decoded).value_or(QImage()));
    co_return true;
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
    detachFor(this, fetch(), "family");
}

QCoro::Task<> MemberPhoto::fetch()
{
    const QString path = *m_path;
    auto fetching = awaitFor(this, PhotoCache::of(m_bridge).fetch(this, path, decodeSide()));
    const auto kept = co_await std::move(fetching);
    if (!kept || !*kept)
        co_return; // gone meanwhile, or nothing to show: the initial stays
    showPicture(PhotoCache::of(m_bridge).find(path, decodeSide()));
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
