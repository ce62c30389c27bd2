/*
 * Lays out one legal document as a card and runs it as a modal dialog. The card's constructor puts
 * a header above a scroll area holding the text; its size hint then measures that same layout, so
 * the two must change together. The coroutine opens the card in a modal, turns both the close
 * button's signal and the end of the calling widget into a dismissal, and finishes once the modal
 * yields its result.
 */
#include "legal_text_dialog.h"

#include "app/markdown/markdown_lite.h"
#include "app/setup/at_a_glance.h"
#include "app/shell/controls/press.h"
#include "app/shell/controls/thin_scroll_bar.h"
#include "app/shell/glass/glass_modal.h"
#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace oru {

namespace {
constexpr int kMaxWidth = 640;
constexpr int kMaxHeight = 720;
} // namespace

LegalTextCard::LegalTextCard(const LegalDoc& doc, Opener& opener, QWidget* parent) : QWidget(parent)
{
    const GlassFormTheme theme = glassFormTheme(parent ? parent : this);
    const Look look(theme.dark);
    auto* column = new QVBoxLayout(this);
    // The right margin is 14, not 22, because the header and the scrolled content each add 8 more
    // on that side. Text then ends 22 from the edge, matching the left.
    column->setContentsMargins(22, 18, 14, 18);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* title = new OruText(doc.title(), theme.text.titleLarge.withRole(ColorRole::Text, look), this);
    title->setObjectName(QStringLiteral("legal-dialog-title"));
    header->addWidget(title, 1);
    auto* close = new Press(
        new OruIcon(OruIcons::close(), 18, ColorRole::Sub), [this] { emit closeRequested(); },
        QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("legal-dialog-close"));
    close->setToolTip(QStringLiteral("Close"));
    close->setCursor(Qt::PointingHandCursor);
    header->addWidget(close, 0, Qt::AlignTop);
    header->addSpacing(8);
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useThinScrollBars(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* lines = new QVBoxLayout(content);
    lines->setContentsMargins(0, 0, 8, 0);
    lines->setSpacing(0);
    const TextStyle small = theme.text.bodySmall.withRole(ColorRole::Sub, look);
    lines->addWidget(new OruText(QStringLiteral("Version ") + doc.version() +
                                     QStringLiteral(". Effective: ") + doc.effective(),
                                 small, content));
    if (!doc.status().isEmpty()) {
        // Its colour comes from the appearance at paint time, as every line of the sheet's.
        auto* note = new OruText(doc.status(), small.withItalic(), content);
        note->setObjectName(QStringLiteral("legal-dialog-status"));
        lines->addWidget(note);
    }
    lines->addSpacing(16);
    if (!doc.columns().isEmpty()) {
        lines->addWidget(new AtAGlance(doc, false, content));
        lines->addSpacing(16);
    }
    // The columns above show the at-a-glance part, so the body is asked for without it.
    lines->addWidget(new MarkdownLite(doc.bodyWithoutAtAGlance(), opener, content));
    // A resizable scroll area stretches its content to fill the viewport; the stretch takes that
    // spare height so short text stays at the top.
    lines->addStretch();
    scroll->setWidget(content);
    // QScrollArea::setWidget() switches automatic background filling on, so it has to be turned
    // off again here, or the content would cover the card's own background.
    content->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
}

QSize LegalTextCard::sizeHint() const
{
    // As tall as the content, up to the limit; beyond it the column scrolls under the header.
    auto* scroll = findChild<QScrollArea*>();
    const QMargins margins = layout()->contentsMargins();
    int contentHeight = 0;
    int headerHeight = 0;
    if (scroll && scroll->widget()) {
        QLayout* lines = scroll->widget()->layout();
        // Text wraps, so its height depends on the width it will get: 640 - 22 - 14 = 604.
        const int width = kMaxWidth - margins.left() - margins.right();
        contentHeight =
            lines->hasHeightForWidth() ? lines->totalHeightForWidth(width) : lines->sizeHint().height();
        auto* column = static_cast<QVBoxLayout*>(layout());
        // Relies on the header being the first item of the column. With a header of 28 and content
        // of 300 the hint is 18 + 28 + 10 + 300 + 18 = 374; content of 900 would give 974 and is
        // held at 720.
        headerHeight = column->itemAt(0)->sizeHint().height() + column->spacing();
    }
    return QSize(kMaxWidth,
                 std::min(kMaxHeight, margins.top() + headerHeight + contentHeight + margins.bottom()));
}

void LegalTextCard::paintEvent(QPaintEvent*)
{
    const GlassFormTheme theme = glassFormTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.dialog.background);
    p.drawRoundedRect(QRectF(rect()), theme.dialog.radius, theme.dialog.radius);
}

// The document is taken by value so it lives in the coroutine's frame, while the opener is only
// referenced and has to outlive the dialog. A null context completes at once with nothing shown.
QCoro::Task<> showLegalText(QWidget* context, LegalDoc doc, Opener& opener)
{
    if (!context)
        co_return;
    auto* card = new LegalTextCard(doc, opener, context->window());
    GlassModal* modal = GlassModal::open(context, card, true);
    if (!modal)
        co_return;
    installGlassFormTheme(card);
    QPointer<GlassModal> guard(modal);
    QObject::connect(card, &LegalTextCard::closeRequested, modal, [guard] {
        if (guard)
            guard->dismiss();
    });
    // The card belongs to the window, which may live longer than the context inside it, so the
    // context's end has to dismiss the dialog explicitly.
    QObject::connect(context, &QObject::destroyed, modal, [guard] {
        if (guard)
            guard->dismiss();
    });
    auto closing = modal->result();
    // Nothing after this await touches the card or the modal, so either may be gone by the time it
    // resumes.
    co_await std::move(closing);
}

} // namespace oru
