#include "member_photo.h"

#include "app/client/oru_client.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_state.h"
#include "app/core/picture.h"
#include "app/shell/controls/avatar.h"
#include "engine/lifetime.h"

#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

namespace oru {

namespace {

const char* const kPhotoCacheName = "oruPhotoCache";

} // namespace

PhotoCache::PhotoCache(ShellBridge& bridge)
    : QObject(&bridge), m_bridge(bridge), m_memo(new PictureMemo(bridge, kBudgetBytes, this))
{
    setObjectName(QString::fromLatin1(kPhotoCacheName));
}

PhotoCache& PhotoCache::of(ShellBridge& bridge)
{
    auto* found =
        bridge.findChild<PhotoCache*>(QString::fromLatin1(kPhotoCacheName), Qt::FindDirectChildrenOnly);
    return found ? *found : *new PhotoCache(bridge);
}

void PhotoCache::want(QObject* viewer, const QString& path, int side,
                      std::function<void(const QImage*)> shown)
{
    // Raster formats only, decoded straight to the drawn size; only the decoded picture is kept, the
    // answer's bytes go with its decode.
    OruClient* client = &m_bridge.state().client();
    m_memo->want(
        viewer, keyFor(path, side), PictureAsk{.coverSide = side, .maxSide = Avatar::kMaxImageSide},
        [client, path] { return client->fetchPhotoBytes(path); }, std::move(shown));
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
    // At once when the photo is kept; else the cache forgets this view when it goes, so the answer never
    // reaches a view that went.
    PhotoCache::of(m_bridge).want(this, *m_path, decodeSide(),
                                  [this](const QImage* picture) { showPicture(picture); });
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
