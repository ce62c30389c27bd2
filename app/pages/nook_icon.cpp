#include "nook_icon.h"

#include "app/client/oru_client.h"
#include "app/core/desktop_state.h"
#include "app/core/shell_bridge.h"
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

QCoro::Task<> fetchIcon(QPointer<NookIconCache> cache, OruClient& client, QPointer<PictureDecoder> decoder,
                        QString id, QString key,
                        std::function<void(const QString&, std::optional<QImage>)> done)
{
    std::optional<QByteArray> bytes;
    try {
        auto asking = awaitFor(cache.data(), client.nookIcon(id));
        auto answer = co_await std::move(asking);
        if (!answer)
            co_return;
        bytes = std::move(*answer);
    } catch (const std::exception&) {
        if (!cache)
            co_return;
    }
    if (!decoder)
        co_return;
    if (!bytes || bytes->isEmpty()) {
        done(key, std::nullopt); // nothing kept: the next check asks again
        co_return;
    }
    // Raster formats only, decoded at the drawn size away from the window's thread; only the picture is
    // kept, never the answer's bytes.
    auto decoding = awaitFor(cache.data(), decoder->decode(std::move(*bytes), kIconCoverSide, kMaxIconSide));
    auto decoded = co_await std::move(decoding);
    if (!decoded)
        co_return;
    done(key, std::move(*decoded).value_or(QImage()));
}

} // namespace

NookIconCache::NookIconCache(ShellBridge& bridge) : QObject(&bridge), m_bridge(bridge)
{
    setObjectName(QLatin1String(kIconCacheName));
}

NookIconCache& NookIconCache::of(ShellBridge& bridge)
{
    auto* found = bridge.findChild<NookIconCache*>(QLatin1String(kIconCacheName), Qt::FindDirectChildrenOnly);
    return found ? *found : *new NookIconCache(bridge);
}

void NookIconCache::want(const QString& id, const QString& version)
{
    const QString key = keyFor(id, version);
    if (m_icons.contains(key) || m_fetching.contains(key))
        return;
    m_fetching.insert(key);
    QPointer<NookIconCache> self(this);
    detachFor(this,
              fetchIcon(self, m_bridge.state().client(), &PictureDecoder::of(m_bridge), id, key,
                        [self](const QString& k, std::optional<QImage> icon) {
                            if (self)
                                self->store(k, std::move(icon));
                        }),
              "nooks");
}

void NookIconCache::store(const QString& key, std::optional<QImage> icon)
{
    m_fetching.remove(key);
    if (!icon)
        return; // nothing kept: the next check asks again
    m_icons.insert(key, std::move(*icon));
    emit arrived(key);
}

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
    QPainterPath clip;
    clip.addRoundedRect(box, m_size * 0.25, m_size * 0.25);
    p.setClipPath(clip);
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
