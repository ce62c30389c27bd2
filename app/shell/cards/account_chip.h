#pragma once

#include "app/client/account_records.h"
#include "app/shell/controls/press.h"

#include <qcoro/qcorotask.h>

namespace oru {

class Avatar;
class OruText;

// The selectable account pill of the sign-in views: picture or initial, then the first name. Keyboard
// focus shows the accent border; Space and Enter choose it like a click.
class AccountChip : public Press {
    Q_OBJECT
public:
    AccountChip(const LoginUser& user, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);

    const LoginUser& user() const { return m_user; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool hasFocusRing() const { return m_focused; }

    // The name a chip shows: the first name, or the whole name when that is empty.
    static QString shownName(const LoginUser& user);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void refresh();

    LoginUser m_user;
    bool m_selected;
    bool m_focused = false;
    std::function<void()> m_tap;
    OruText* m_name;
    // Its login picture is decoded away from the window's thread once shown: a sign-in view of many accounts
    // shows at once, and the initials give way to pictures as they come.
    Avatar* m_avatar;
};

// The pill of the unlock view: drawn like an unselected chip, not pressable.
class UserPill : public QWidget {
    Q_OBJECT
public:
    // The picture of `pictureAddress` (a data address) comes in place of the initial once decoded.
    UserPill(const QString& name, const QString& shown, const std::optional<QString>& pictureAddress,
             QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Paints the pill of a chip: fully rounded, filled and bordered for its state.
void paintChipPill(QWidget* widget, bool selected, bool focused);

} // namespace oru
