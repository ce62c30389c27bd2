/*
 * Builds and paints a glass card, and asks yes-or-no questions with it. The constructor stacks
 * title, body, optional content and optional buttons; the card itself never closes anything, its
 * buttons just run the callbacks given in the options. confirmGlass() supplies callbacks that
 * close the surrounding modal with true or false, then suspends until the modal's result arrives
 * and turns it into the answer.
 */
#include "glass_dialog.h"

#include "app/shell/controls/accent_button.h"
#include "app/shell/controls/loader.h"
#include "app/shell/controls/soft_button.h"
#include "app/shell/focus/focus_landing.h"
#include "app/shell/glass/glass_modal.h"
#include "app/shell/glass/shadow.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace oru {

namespace {
constexpr int kMargin = 20;
} // namespace

GlassDialog::GlassDialog(GlassDialogOptions options, QWidget* parent)
    : QWidget(parent), m_cardWidth(options.cardWidth)
{
    setObjectName(QStringLiteral("oruGlassDialog"));
    const Look look(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin + 20, kMargin + 20, kMargin + 20, kMargin + 20);
    column->setSpacing(0);

    auto* title = new OruText(options.title, look.serif(20));
    if (options.busy) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* spinner = new OruSpinner(ColorRole::Sub);
        spinner->setFixedSize(16, 16);
        row->addWidget(spinner, 0, Qt::AlignVCenter);
        // The title takes all the spare width, so the spinner stays 16 wide beside it.
        row->addWidget(title, 1);
        column->addLayout(row);
    } else {
        column->addWidget(title);
    }
    column->addSpacing(8);
    column->addWidget(new OruText(options.body, look.ui(13, {.role = ColorRole::Sub, .height = 1.45})));
    if (options.content) {
        column->addSpacing(12);
        // Adding the content to the layout makes it a child of this dialog, which then deletes it.
        column->addWidget(options.content);
    }
    // Without a confirm label the cancel button is left out too, even if it has a label, and
    // cancelButton() and confirmButton() both return null.
    if (options.confirmLabel.isEmpty()) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        return;
    }
    column->addSpacing(16);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addStretch();
    if (options.cancelLabel) {
        m_cancel = new SoftButton({.label = *options.cancelLabel, .onTap = options.onCancel, .height = 32});
        m_cancel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        buttons->addWidget(m_cancel);
    }
    buttons->addSpacing(8);
    m_confirm = new AccentButton(
        {.label = options.confirmLabel, .onTap = options.onConfirm, .height = 32, .radius = 10});
    m_confirm->setProperty(kInitialFocusProperty, true); // the dialog opens on its main action
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QSize GlassDialog::sizeHint() const
{
    // The option gives the card's width without its margins: 372 becomes a widget of 412.
    const int w = m_cardWidth + 2 * kMargin;
    return QSize(w, heightForWidth(w));
}

int GlassDialog::heightForWidth(int width) const
{
    return layout()->heightForWidth(width);
}

void GlassDialog::paintEvent(QPaintEvent*)
{
    const Look look = Look::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // The shadow goes down first, so the card's fill covers the part beneath it.
    paintShadow(p, card, 20, {QColor::fromRgba(0x40000000), QPointF(0, 12), 30});
    p.setPen(Qt::NoPen);
    p.setBrush(look.c(0xFFFFFFFF, 0xFF2C2C30));
    p.drawRoundedRect(card, 20, 20);
}

void GlassDialog::mousePressEvent(QMouseEvent* event)
{
    // Clicks on the card are the card's; only the barrier around it closes the dialog.
    const QRectF card = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // A press in the margin is ignored and so passes to the parent widget.
    if (card.contains(event->position()))
        event->accept();
    else
        event->ignore();
}

QCoro::Task<bool> confirmGlass(QWidget* context, ConfirmOptions options)
{
    if (!context)
        co_return false;
    // The modal owns the dialog; the buttons close the modal through a guarded pointer.
    auto holder = std::make_shared<QPointer<GlassModal>>();
    // The callbacks need the modal, but the modal is opened with the finished dialog. The shared
    // holder breaks that circle: it is empty while the lambdas are made and filled once open()
    // returns.
    auto* dialog = new GlassDialog({
        .title = options.title,
        .body = options.body,
        .cancelLabel = options.cancel,
        .confirmLabel = options.confirmLabel,
        .onCancel =
            [holder] {
                // The guarded pointer turns null when the modal is deleted, so a late tap does
                // nothing.
                if (*holder)
                    (*holder)->close(false);
            },
        .onConfirm =
            [holder] {
                if (*holder)
                    (*holder)->close(true);
            },
    });
    GlassModal* modal = GlassModal::open(context, dialog, true);
    *holder = modal;
    QCoro::Task<Value> answer = modal->result();
    // The caller goes on while this waits. Nothing after this point touches the context, dialog or
    // modal, so they may be gone by the time it resumes.
    const Value value = co_await std::move(answer);
    // Only a true result confirms; the false passed by the cancel button, or any value that isn't
    // true, answers no.
    co_return isTrue(value);
}

} // namespace oru
