/*
 * Draws a Nook's icon and fetches it through a cache shared by all pages of one bridge. A NookIcon
 * asks the cache when it is built and on check(), and paints a placeholder until there is a
 * picture. The fetched picture is kept by the memo, whose arrival signal the cache passes on, and
 * the icon with the matching key repaints. The cache must be reached through of(), which keeps it
 * to one per bridge.
 */
#include "nook_icon.h"

#include "app/client/oru_client.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_state.h"
#include "app/shell/controls/avatar.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/look/look.h"
#include "engine/lifetime.h"

#include <QPainter>
#include <QPainterPath>

namespace oru {

namespace {

constexpr const char* kIconCacheName = "oruNookIcons";
constexpr int kMaxIconSide = 2048;
// The largest icon drawn (56) at three device pixels to the point.
constexpr int kIconCoverSide = 168;

} // namespace

// The bridge is the QObject parent and the memo is a child of the cache, so both are destroyed
// with the bridge and need no delete.
NookIconCache::NookIconCache(ShellBridge& bridge)
    : QObject(&bridge), m_bridge(bridge), m_icons(new PictureMemo(bridge, kBudgetBytes, this))
{
    setObjectName(QLatin1String(kIconCacheName));
    connect(m_icons, &PictureMemo::arrived, this, &NookIconCache::arrived);
}

NookIconCache& NookIconCache::of(ShellBridge& bridge)
{
    // Found by type and name among the bridge's direct children; the name set in the constructor
    // is what makes the second call return the first cache.
    auto* found = bridge.findChild<NookIconCache*>(QLatin1String(kIconCacheName), Qt::FindDirectChildrenOnly);
    return found ? *found : *new NookIconCache(bridge);
}

void NookIconCache::want(const QString& id, const QString& version)
{
    const QString key = keyFor(id, version);
    // A key the memo knows may stand for "no picture", and that answer too is not asked for again.
    if (m_icons->knows(key) || m_icons->inFlight(key))
        return;
    // Raster formats only, decoded at the drawn size; only the picture is kept, never the answer's bytes.
    // The cache itself waits, so an icon is decoded even while no page shows it.
    OruClient* client = &m_bridge.state().client();
    // The callback is empty because the result is announced by the arrived signal, which reaches
    // every icon with this key and not just the one that asked.
    m_icons->want(
        this, key, PictureAsk{.coverSide = kIconCoverSide, .maxSide = kMaxIconSide},
        [client, id] { return client->nookIcon(id); }, [](const QImage*) {});
}

// The key is fixed here, so a new version of the icon needs a new widget.
NookIcon::NookIcon(ShellBridge& bridge, const QString& id, const QString& name, const QString& version,
                   double size, QWidget* parent)
    : QWidget(parent), m_cache(&NookIconCache::of(bridge)), m_id(id), m_version(version),
      m_key(NookIconCache::keyFor(id, version)),
      m_initial(name.isEmpty() ? QString() : Avatar::initialOf(name)), m_size(size)
{
    setFixedSize(qRound(size), qRound(size));
    setAttribute(Qt::WA_TranslucentBackground);
    // A picture of the Nook, read as its name (the initial it draws stands for it).
    setAccessibleRole(this, QAccessible::Graphic);
    setAccessibleName(name);
    // The signal fires for every icon in the cache; comparing keys keeps the others from
    // repainting.
    connect(m_cache, &NookIconCache::arrived, this, [this](const QString& key) {
        if (key == m_key)
            update();
    });
    check();
}

void NookIcon::check()
{
    if (m_cache && !m_cache->has(m_key))
        m_cache->want(m_id, m_version);
}

bool NookIcon::showsIcon() const
{
    // False for a key that is known but has no picture, where the placeholder stays.
    return m_cache && m_cache->image(m_key);
}

QSize NookIcon::sizeHint() const
{
    return QSize(qRound(m_size), qRound(m_size));
}

void NookIcon::paintEvent(QPaintEvent*)
{
    const Look look = Look::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, m_size, m_size);
    // The clip is set before either branch, so picture and placeholder get the same corners: at
    // size 56 a radius of 14.
    QPainterPath clip;
    clip.addRoundedRect(box, m_size * 0.25, m_size * 0.25);
    p.setClipPath(clip);
    // The cache is held by a QPointer, which turns null if the bridge goes first; the placeholder
    // is drawn then.
    if (const QImage* icon = m_cache ? m_cache->image(m_key) : nullptr) {
        p.drawImage(box, *icon);
        return;
    }
    p.fillRect(box, look.c(0xFFCFDCD3, 0xFF344F3F));
    if (m_initial.isEmpty())
        return;
    TextStyle style = look.ui(m_size * 0.42, {.color = look.c(0xFF0D2018, 0xFFCFDCD3), .weight = 600});
    p.setFont(style.font());
    p.setPen(style.color);
    p.drawText(box, Qt::AlignCenter, m_initial);
}

} // namespace oru
