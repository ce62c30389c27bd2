#include "member_photo.h"

#include "app/client/oru_client.h"
#include "app/core/desktop_state.h"
#include "app/core/shell_bridge.h"
#include "app/shell/avatar.h"
#include "engine/lifetime.h"

#include <QVBoxLayout>
#include <cmath>

namespace oru {

namespace {

const char* const kPhotoCacheName = "oruPhotoCache";

// Decoded a little above the drawn size, so a sharp screen still gets a crisp circle.
constexpr int kDecodeScale = 3;

} // namespace

PhotoCache::PhotoCache(QObject* parent) : QObject(parent)
{
    setObjectName(QString::fromLatin1(kPhotoCacheName));
}

PhotoCache& PhotoCache::of(ShellBridge& bridge)
{
    auto* found =
        bridge.findChild<PhotoCache*>(QString::fromLatin1(kPhotoCacheName), Qt::FindDirectChildrenOnly);
    return found ? *found : *new PhotoCache(&bridge);
}

std::optional<QByteArray> PhotoCache::find(const QString& path) const
{
    const auto it = m_bytes.constFind(path);
    if (it == m_bytes.constEnd())
        return std::nullopt;
    return *it;
}

void PhotoCache::store(const QString& path, const QByteArray& bytes)
{
    m_bytes.insert(path, bytes);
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
    if (const auto cached = PhotoCache::of(m_bridge).find(*m_path)) {
        showBytes(*cached);
        return;
    }
    detachFor(this, fetch(), "family");
}

QCoro::Task<> MemberPhoto::fetch()
{
    const QString path = *m_path;
    auto fetching = awaitFor(this, m_bridge.state().client().fetchPhotoBytes(path));
    const auto bytes = co_await std::move(fetching);
    if (!bytes || !*bytes || (*bytes)->isEmpty())
        co_return; // gone meanwhile, or nothing to show: the initial stays and nothing is kept
    // A deep copy: the cache keeps its own buffer, whatever the answer's buffer does later.
    const QByteArray kept((*bytes)->constData(), (*bytes)->size());
    PhotoCache::of(m_bridge).store(path, kept);
    showBytes(kept);
}

void MemberPhoto::showBytes(const QByteArray& bytes)
{
    // Raster formats only, within the kit's pixel limit; anything else keeps the initial.
    auto image = Avatar::fromBytes(bytes, int(std::ceil(m_size)) * kDecodeScale);
    if (!image)
        return;
    m_avatar->setImage(std::move(image));
    emit photoShown();
}

} // namespace oru
