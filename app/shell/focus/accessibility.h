#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

namespace oru {

// Registers how the kit's custom views present themselves to assistive technology (buttons, toggles,
// progress, dialogs, tabs). Safe to call any number of times.
void installKitAccessibility();

// A widget with this property set to true is presented as a heading.
inline constexpr const char* kHeadingProperty = "oruHeading";
// A pressable choice (a tab, an account pill, a model card, a menu entry) says whether it is the chosen one.
inline constexpr const char* kSelectedProperty = "oruSelected";
// The role a widget presents instead of its own (a Press as a tab, a strip as a tab list); see setRole.
inline constexpr const char* kRoleProperty = "oruRole";
// A widget that stands for a page's area: named by the page title found inside it (kPageTitleProperty),
// else by its own accessible name.
inline constexpr const char* kPageAreaProperty = "oruPageArea";
inline constexpr const char* kPageTitleProperty = "oruPageTitle";

// Presents `widget` to assistive technology with `role`. Set before the widget is first read.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);
// Ties a pop-up (a window of its own) to the control that opened it, so assistive technology finds it as
// that control's child. Cleared when the pop-up goes.
void setAccessiblePopup(QWidget* anchor, QWidget* popup);
// Tells assistive technology that `widget`'s selected state changed.
void announceSelected(QWidget* widget);

// Puts a code a person copies by hand (a pairing code, a recovery key) on the accessibility bus as it is
// drawn: `view` is named `name` and its description holds the code, so a screen reader reads the name, then
// the characters. A changed code changes the description, which tells assistive technology.
void setCodeOnBus(QWidget* view, const QString& name, const QString& code);
// A line said in answer to what the person did (an error under a form, a phone that joined): `line` reads
// as an alert named `text`, which speaks for the words drawn in it. Its showing, and a new text while it
// shows, reach assistive technology as the bus carries them (an alert that shows, a name that changes);
// Qt's own alert event, which the Linux bus drops, goes too for the platforms that carry it.
void setAlertOnBus(QWidget* line, const QString& text);
// Tells assistive technology again that `view` holds a code: for a view made anew for a new code, once it
// shows (the change made while it was being built reached nobody).
void announceCode(QWidget* view);

} // namespace oru
