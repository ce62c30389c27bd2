/*
 * Provides the chip that shows a filter's current choice and the pop-up menu that opens under it.
 * ChoiceMenu::open builds one pressable row per choice and reports back through the Done callback:
 * the chosen value from choose, or nothing when the menu is hidden without a choice. Both ways
 * lead to finish, which lets the callback run only once. The menu deletes itself after closing, so
 * a pointer to it must not be kept.
 */
#include "filter_menu.h"

#include "app/shell/controls/rounded_fill.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/focus/focus_landing.h"
#include "app/shell/focus/focus_order.h"
#include "app/shell/glass/glass_modal.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace oru {

FilterChip::FilterChip(const QString& label, std::function<void()> onTap, QWidget* parent)
    : Press(new OutlinedBox, std::move(onTap), QStringLiteral("Filter: ") + label, parent)
{
    auto* layout = new QHBoxLayout(child());
    layout->setContentsMargins(12, 0, 10, 0);
    layout->setSpacing(5);
    m_text = new OruText(label, Look(false).ui(12, {.role = ColorRole::Text, .weight = 600}));
    m_text->setWrap(false);
    m_text->setMaxLines(1); // cut when the chip must shrink
    // The chip carries the same words in its "Filter: " label, so a screen reader would otherwise
    // meet them twice.
    m_text->setAccessibleHidden(true);
    layout->addWidget(m_text, 1, Qt::AlignVCenter);
    layout->addWidget(new OruIcon(OruIcons::chevronDown(), 11, ColorRole::Sub), 0, Qt::AlignVCenter);
    setFixedHeight(28);
}

void FilterChip::setText(const QString& label)
{
    m_text->setText(label);
    setLabel(QStringLiteral("Filter: ") + label);
    // A new label changes the width the chip asks for; this makes the row of chips lay itself out
    // again.
    updateGeometry();
}

QString FilterChip::text() const
{
    return m_text->text();
}

ChoiceMenu::ChoiceMenu(QWidget* owner, Done done)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      m_done(std::move(done))
{
    setObjectName(QStringLiteral("oruChoiceMenu"));
    setAccessibleRole(this, QAccessible::PopupMenu);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
}

ChoiceMenu* ChoiceMenu::open(QWidget* anchor, const Value& current, const std::vector<MenuChoice>& choices,
                             Done done)
{
    // With no visible anchor there is no place to open, and `done` is dropped without being
    // called.
    if (!anchor || !anchor->isVisible())
        return nullptr;
    // The menu belongs to the shell round the anchor (a pop-out's own root), so it ends with that engine.
    auto* menu = new ChoiceMenu(GlassModal::hostFor(anchor), std::move(done));
    // A pop-up is a window of its own: it takes the appearance of the view it opens from.
    setWindowDark(menu, Look::of(anchor).dark);
    auto* layout = new QVBoxLayout(menu);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    const Look look(false);
    int widest = anchor->width();
    for (const MenuChoice& choice : choices) {
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(12, 0, 16, 0);
        const int weight = choice.value == current ? 600 : 400;
        auto* text = new OruText(choice.label, look.ui(13, {.role = ColorRole::Text, .weight = weight}));
        text->setWrap(false);
        text->setAccessibleHidden(true);
        rowLayout->addWidget(text, 1, Qt::AlignVCenter);
        // The row keeps its own copy, since `choices` is the caller's and may end once open
        // returns. The bare menu pointer is fine to hold, as the row is a child of the menu.
        const Value value = choice.value;
        auto* item = new Press(
            row, [menu, value] { menu->choose(value); }, choice.label);
        setAccessibleRole(item, QAccessible::MenuItem);
        item->setProperty(kSelectedProperty, choice.value == current);
        item->setProperty(kInitialFocusProperty, choice.value == current);
        item->setFixedHeight(34);
        layout->addWidget(item);
        // 36 is the space round the text: 12 + 16 from the row's margins and 4 + 4 from the
        // menu's. A text 100 wide asks for 136; the menu is at least as wide as its anchor, but
        // stops at 280.
        widest = std::max(widest, text->sizeHint().width() + 36);
    }
    menu->setFixedWidth(std::min(widest, 280));
    menu->adjustSize();
    menu->move(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
    setAccessiblePopup(anchor, menu);
    menu->show();
    // Keys go to the chosen entry at once: arrows and Tab move, Return or Space chooses, Escape closes.
    focusFirstIn(menu);
    return menu;
}

ChoiceMenu* ChoiceMenu::openUnder(const QWidget* owner)
{
    if (!owner)
        return nullptr;
    // A closed menu may still be among the children until its deletion is carried out, so only a
    // visible one counts.
    for (ChoiceMenu* menu : owner->window()->findChildren<ChoiceMenu*>())
        if (menu->isVisible())
            return menu;
    return nullptr;
}

void ChoiceMenu::choose(const Value& value)
{
    // finish has to come first: close() hides the menu, and hideEvent would then report "no
    // choice" before the value got through.
    finish(value);
    close();
}

void ChoiceMenu::finish(std::optional<Value> chosen)
{
    if (!m_done)
        return;
    // The callback is taken out and m_done cleared before the call, so a hide that happens while
    // it runs, or the close() after it, finds nothing left to report.
    Done done = std::move(m_done);
    m_done = nullptr;
    done(std::move(chosen));
}

void ChoiceMenu::paintEvent(QPaintEvent*)
{
    const Look look = Look::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(look.c(0xFFFFFFFF, 0xFF2A2A2C));
    // The radius must match the one in resizeEvent, or the mask cuts into the fill or leaves bare
    // corners.
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

void ChoiceMenu::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key == Qt::Key_Down || key == Qt::Key_Up) && QApplication::focusWidget()) {
        event->accept();
        moveFocusInReadingOrder(QApplication::focusWidget(), key == Qt::Key_Down);
        return;
    }
    // Qt's own handler closes a pop-up on Escape, so other keys have to reach it.
    QWidget::keyPressEvent(event);
}

void ChoiceMenu::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Without a compositor a translucent window shows black where it is clear: the corners are cut instead.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), 12, 12);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void ChoiceMenu::hideEvent(QHideEvent* event)
{
    // Closed by a click outside, Escape or the window going away: no choice.
    finish(std::nullopt);
    QWidget::hideEvent(event);
}

} // namespace oru
