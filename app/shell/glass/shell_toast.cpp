/*
 * Shows a short-lived message on the window's overlay layer, and uses it to report a link that
 * could not be opened. A message becomes a pill that is handed to the layer with its placement
 * rule, announced to assistive technology, then hidden and deleted by a timer on the layer's
 * clock. Opening a link runs as a detached coroutine tied to the view.
 */
#include "shell_toast.h"

#include "app/core/opener.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/glass/overlay_layer.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "engine/lifetime.h"

#include <QAccessible>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace oru {

namespace {

class ToastPill : public QWidget {
public:
    ToastPill(const QString& text, bool dark) : m_dark(dark)
    {
        setObjectName(QStringLiteral("oruToast"));
        // Clicks go through to whatever lies under the pill.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAlertOnBus(this, text);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 10, 14, 10);
        m_text = new OruText(text, Look(dark).ui(12.5, {.color = QColor(Qt::white), .height = 1.35}));
        m_text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // The pill itself is given the text as an alert, so the label is hidden to keep it from
        // being exposed twice.
        m_text->setAccessibleHidden(true);
        layout->addWidget(m_text);
    }

    // 28 and 20 are the layout's margins summed, 14 + 14 across and 10 + 10 down, and must change
    // with them. At a width of 360 the text wraps at 332.
    int heightFor(int width) const { return m_text->heightForWidth(width - 28) + 20; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The mode at the time of the call, kept for the toast's life.
        p.setBrush(Look(m_dark).c(0xFF1E1A15, 0xFF3A3A3E));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }

private:
    bool m_dark;
    OruText* m_text;
};

} // namespace

void shellToast(QWidget* context, const QString& text)
{
    OverlayLayer* layer = OverlayLayer::of(context);
    if (!layer || !layer->window())
        return;
    auto* pill = new ToastPill(text, Look::of(context).dark);
    layer->insert(pill, [](QWidget* entry, const QSize& window) {
        // The cast holds because this callback is only ever inserted together with `pill`.
        auto* toast = static_cast<ToastPill*>(entry);
        // A 400 x 600 window gives a width of 360, and a pill 40 high then starts at y = 538. The
        // clamp keeps a window narrower than 40 from giving a negative width.
        const int width = std::max(0, window.width() - 40);
        const int height = toast->heightFor(width);
        toast->setGeometry(20, window.height() - 22 - height, width, height);
    });
    // Announced like a live region: an alert that shows, and Qt's alert event where the platform takes it.
    QAccessibleEvent shown(pill, QAccessible::Alert);
    QAccessible::updateAccessibility(&shown);
    // The window owns the pill and may delete it before the time is up; the guard then reads null.
    QPointer<QWidget> guard(pill);
    Timer::singleShot(layer->clock(), layer->timings().toastLife, pill, [guard] {
        if (guard) {
            // Gone from the screen now; the object itself goes when the loop next turns.
            guard->hide();
            guard->deleteLater();
        }
    });
}

namespace {
// `url` is taken by value because it is read again after the wait, when the caller's own may be
// gone.
QCoro::Task<> openForView(QWidget* view, Opener& opener, QUrl url)
{
    auto opening = awaitFor(view, opener.openUrl(url));
    const std::optional<bool> opened = co_await std::move(opening);
    // An empty result stays silent and leaves `view` untouched; only a definite false is reported.
    if (opened && !*opened)
        shellToast(view, couldNotOpenText(url));
}
} // namespace

void openOrSay(QWidget* view, Opener& opener, QUrl url)
{
    detachFor(view, openForView(view, opener, std::move(url)), "shell");
}

} // namespace oru
