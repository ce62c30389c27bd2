/*
 * Draws account pills in two forms: a pressable chip that can be selected and focused, and a plain
 * one that only shows an account. Both lay out their content with pillRow and paint through
 * paintChipPill, so they keep the same shape. In the chip the painting is done by an inner box
 * that asks the chip for its state at each paint; a change of selection or focus therefore sets
 * the member first and then updates the box, not the chip.
 */
#include "account_chip.h"

#include "app/core/picture.h"
#include "app/shell/controls/avatar.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/focus/focus_ring.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "engine/lifetime.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

namespace oru {

namespace {
// The avatar plus the row's margins: 28 + 5 + 5 = 38. Change one and the others have to follow.
constexpr int kHeight = 38;
constexpr double kAvatarSize = 28;

// The layout is installed on the box, so adding the avatar and the name also makes the box their
// parent and owner.
QHBoxLayout* pillRow(QWidget* box, Avatar* avatar, OruText* name)
{
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(5, 5, 14, 5);
    row->setSpacing(8);
    row->addWidget(avatar, 0, Qt::AlignVCenter);
    row->addWidget(name, 0, Qt::AlignVCenter);
    return row;
}
// The pill itself, inside the Press, so it dims with the content while held.
class PillBox : public QWidget {
public:
    explicit PillBox(std::function<std::pair<bool, bool>()> state) : m_state(std::move(state)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto [selected, focused] = m_state ? m_state() : std::pair<bool, bool>(false, false);
        paintChipPill(this, selected, focused);
    }

private:
    std::function<std::pair<bool, bool>()> m_state;
};
} // namespace

void paintChipPill(QWidget* widget, bool selected, bool focused)
{
    // The pen straddles its path, so the box is inset by half the border to keep the stroke inside
    // the widget. At 38 high with a 1.5 border the inset is 0.75 a side, the box is 36.5 high and
    // the radius 18.25. Selection changes both fill and border; focus alone changes only the
    // border.
    const Look look = Look::of(widget);
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    const double border = selected || focused ? 1.5 : 1.0;
    const QColor fill = selected ? look.c(0x1AB2542A, 0x24FFB58A) : look.c(0xCCFFFFFF, 0x1FFFFFFF);
    const QColor line = selected || focused ? look.accent() : look.c(0x1F14161E, 0x24FFFFFF);
    const QRectF box = QRectF(widget->rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    p.setBrush(fill);
    p.setPen(QPen(line, border));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

QString AccountChip::shownName(const LoginUser& user)
{
    const QString first = user.firstName();
    return first.isEmpty() ? user.name : first;
}

// The state function is handed to the base before m_selected and m_focused are initialised, so it
// must not be called until construction is over; painting comes later. The tap is likewise set in
// the body, once m_tap exists. Press gets the whole name, and the visible label is hidden from
// assistive technology so that the first name is not read as well.
AccountChip::AccountChip(const LoginUser& user, bool selected, std::function<void()> onTap, QWidget* parent)
    : Press(new PillBox([this] { return std::pair<bool, bool>(m_selected, m_focused); }), {}, user.name,
            parent),
      m_user(user), m_selected(selected), m_tap(std::move(onTap))
{
    m_avatar = new Avatar(user.name, kAvatarSize);
    m_name = new OruText(shownName(user), Look(false).ui(13, {.role = ColorRole::Text, .weight = 500}));
    m_name->setWrap(false);
    m_name->setAccessibleHidden(true);
    pillRow(child(), m_avatar, m_name);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setProperty(kOwnFocusRingProperty, true); // the pill's accent border
    setOnTap([this] {
        if (m_tap)
            m_tap();
    });
    m_avatar->setPictureAddress(user.loginAvatar, Avatar::decodeSideFor(kAvatarSize));
    refresh();
}

void AccountChip::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    // The property behind the selected state is renewed by refresh before the event goes out, so a
    // listener that asks back gets the new value.
    m_selected = selected;
    refresh();
    QAccessible::State changed;
    // This marks which state changed, not its new value, so it is true when the chip is deselected
    // too.
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void AccountChip::refresh()
{
    setProperty(kSelectedProperty, m_selected);
    m_name->setStyle(Look(false).ui(13, {.role = ColorRole::Text, .weight = m_selected ? 600 : 500}));
    // The heavier weight of a selected name can make it wider, so the width is taken again after
    // the style is set.
    setFixedWidth(sizeHint().width());
    child()->update();
}

void AccountChip::keyPressEvent(QKeyEvent* event)
{
    // Qt reports the main Return key and the keypad's Enter as different keys.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        activate();
        return;
    }
    Press::keyPressEvent(event);
}

void AccountChip::focusInEvent(QFocusEvent* event)
{
    Press::focusInEvent(event);
    m_focused = true;
    child()->update();
}

void AccountChip::focusOutEvent(QFocusEvent* event)
{
    Press::focusOutEvent(event);
    m_focused = false;
    child()->update();
}

// The avatar is built from the name, while the label and the accessible name both use the shown
// text.
UserPill::UserPill(const QString& name, const QString& shown, const std::optional<QString>& pictureAddress,
                   QWidget* parent)
    : QWidget(parent)
{
    auto* text = new OruText(shown, Look(false).ui(13, {.role = ColorRole::Text, .weight = 600}));
    text->setWrap(false);
    auto* avatar = new Avatar(name, kAvatarSize);
    avatar->setPictureAddress(pictureAddress, Avatar::decodeSideFor(kAvatarSize));
    pillRow(this, avatar, text);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedWidth(sizeHint().width());
    setAccessibleName(shown);
}

void UserPill::paintEvent(QPaintEvent*)
{
    paintChipPill(this, false, false);
}

} // namespace oru
