#include "accessibility.h"

#include "app/shell/controls/oru_switch.h"
#include "app/shell/controls/press.h"
#include "app/shell/controls/thin_progress.h"
#include "app/shell/focus/focus_ring.h"
#include "app/shell/glass/glass_modal.h"
#include "app/shell/look/oru_text.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <mutex>

namespace oru {

namespace {

constexpr const char* kPopupProperty = "oruPopup";
constexpr const char* kPopupOfProperty = "oruPopupOf";

QWidget* openPopupOf(const QWidget* anchor)
{
    auto* popup = qobject_cast<QWidget*>(anchor->property(kPopupProperty).value<QObject*>());
    return popup && popup->isVisible() ? popup : nullptr;
}

QAccessible::Role roleOf(const QWidget* widget, QAccessible::Role fallback)
{
    const QVariant role = widget->property(kRoleProperty);
    return role.isValid() ? QAccessible::Role(role.toInt()) : fallback;
}

// The part of `w` its ancestors leave in sight (a scroll view cuts what lies past its edges), in its own
// coordinates.
QRect shownPart(const QWidget* w)
{
    QRect shown = w->rect();
    for (const QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
        shown &= QRect(w->mapFrom(up, QPoint(0, 0)), up->size());
        if (up->isWindow())
            break;
    }
    return shown;
}

class PressAccessible : public QAccessibleWidget {
public:
    explicit PressAccessible(Press* press) : QAccessibleWidget(press, roleOf(press, QAccessible::Button)) {}
    Press* press() const { return static_cast<Press*>(widget()); }
    // Read each time: the role may be given after something first asked about the press.
    QAccessible::Role role() const override { return roleOf(widget(), QAccessible::Button); }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Without an action it is inert, however it is drawn.
        if (!press()->hasAction()) {
            s.disabled = true;
            s.focusable = false;
        }
        const QVariant selected = widget()->property(kSelectedProperty);
        if (selected.isValid()) {
            s.selectable = true;
            s.selected = selected.toBool();
            if (role() == QAccessible::MenuItem) {
                s.checkable = true;
                s.checked = selected.toBool();
            }
        }
        // Scrolled out of its view (an account chip below the rows shown): there, but not showing.
        if (widget()->isVisible() && shownPart(widget()).isEmpty())
            s.offscreen = true;
        if (openPopupOf(widget()))
            s.expanded = true;
        else if (widget()->property(kPopupProperty).isValid())
            s.collapsed = true;
        return s;
    }
    // Where it shows: a press cut by its scroll view claims only the part in sight, not the ground of what
    // lies under its hidden part.
    QRect rect() const override
    {
        const QRect whole = QAccessibleWidget::rect();
        if (!widget()->isVisible())
            return whole;
        const QRect shown = shownPart(widget());
        return QRect(widget()->mapToGlobal(shown.topLeft()), shown.size());
    }
    int childCount() const override
    {
        return QAccessibleWidget::childCount() + (openPopupOf(widget()) ? 1 : 0);
    }
    QAccessibleInterface* child(int index) const override
    {
        const int own = QAccessibleWidget::childCount();
        if (index == own)
            if (QWidget* popup = openPopupOf(widget()))
                return QAccessible::queryAccessibleInterface(popup);
        return QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (QWidget* popup = openPopupOf(widget()); popup && child && child->object() == popup)
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == pressAction() && press()->isEnabled()) {
            FocusRing::notePressNotByKey(press());
            press()->activate();
        }
    }
};

class SwitchAccessible : public QAccessibleWidget {
public:
    explicit SwitchAccessible(OruSwitch* sw) : QAccessibleWidget(sw, QAccessible::CheckBox) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<OruSwitch*>(widget())->value();
        if (!static_cast<OruSwitch*>(widget())->hasAction()) {
            s.disabled = true;
            s.focusable = false;
        }
        return s;
    }
    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& action) override
    {
        if (action == toggleAction() && widget()->isEnabled()) {
            FocusRing::notePressNotByKey(widget());
            static_cast<OruSwitch*>(widget())->toggle();
        }
    }
};

class ProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressAccessible(ThinProgress* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return static_cast<ThinProgress*>(widget())->valueText();
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return static_cast<ThinProgress*>(widget())->percent(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

// A dialog, a pop-up, a tab list, a page's area: a role of its own, named by its words when nobody named it.
class RoleAccessible : public QAccessibleWidget {
public:
    RoleAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        if (t != QAccessible::Name)
            return own;
        if (widget()->property(kPageAreaProperty).toBool()) {
            for (QWidget* w : widget()->findChildren<QWidget*>())
                if (const QString title = w->property(kPageTitleProperty).toString();
                    !title.isEmpty() && w->isVisibleTo(widget()))
                    return title;
            return own;
        }
        // A dialog is named by its title, the first words in it.
        if (own.isEmpty() && role() == QAccessible::Dialog)
            for (OruText* words : widget()->findChildren<OruText*>())
                if (!words->text().isEmpty() && words->isVisibleTo(widget()))
                    return words->text();
        return own;
    }
    QAccessibleInterface* parent() const override
    {
        // A pop-up reads as the child of the control that opened it.
        if (auto* anchor = qobject_cast<QWidget*>(widget()->property(kPopupOfProperty).value<QObject*>()))
            return QAccessible::queryAccessibleInterface(anchor);
        return QAccessibleWidget::parent();
    }
};

// Drawing, not content: the focus ring, words their container speaks for.
class HiddenAccessible : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
};

// A plain widget that hands its focus on (a scroll view's viewport to the view): Qt would report it focused
// beside the one that has the keys, and a screen reader would meet two.
class HandsFocusOnAccessible : public QAccessibleWidget {
public:
    explicit HandsFocusOnAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Client) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.focused = false;
        return s;
    }
};

QAccessibleInterface* kitFactory(const QString&, QObject* object)
{
    if (auto* press = qobject_cast<Press*>(object))
        return new PressAccessible(press);
    if (auto* sw = qobject_cast<OruSwitch*>(object))
        return new SwitchAccessible(sw);
    if (auto* bar = qobject_cast<ThinProgress*>(object))
        return new ProgressAccessible(bar);
    if (auto* ring = qobject_cast<FocusRing*>(object))
        return new HiddenAccessible(ring);
    if (auto* words = qobject_cast<OruText*>(object); words && words->isAccessibleHidden())
        return new HiddenAccessible(words);
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (widget->focusProxy() && widget->metaObject() == &QWidget::staticMetaObject)
        return new HandsFocusOnAccessible(widget);
    if (widget->property(kHeadingProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::Heading);
    if (auto* modal = qobject_cast<GlassModal*>(widget->parentWidget()); modal && modal->content() == widget)
        return new RoleAccessible(widget, QAccessible::Dialog);
    if (widget->property(kRoleProperty).isValid() || widget->property(kPageAreaProperty).toBool() ||
        widget->property(kPopupOfProperty).isValid())
        return new RoleAccessible(widget, roleOf(widget, QAccessible::Pane));
    return nullptr;
}

} // namespace

void installKitAccessibility()
{
    // The factory list is the application's; registering once per process is all it takes.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(kitFactory); });
}

void setAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    installKitAccessibility();
    widget->setProperty(kRoleProperty, int(role));
}

void setAccessiblePopup(QWidget* anchor, QWidget* popup)
{
    installKitAccessibility();
    if (!anchor || !popup)
        return;
    anchor->setProperty(kPopupProperty, QVariant::fromValue<QObject*>(popup));
    popup->setProperty(kPopupOfProperty, QVariant::fromValue<QObject*>(anchor));
    QPointer<QWidget> from(anchor);
    QObject::connect(popup, &QObject::destroyed, anchor, [from] {
        if (from)
            from->setProperty(kPopupProperty, QVariant::fromValue<QObject*>(nullptr));
    });
}

void announceSelected(QWidget* widget)
{
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

void setCodeOnBus(QWidget* view, const QString& name, const QString& code)
{
    view->setAccessibleName(name);
    view->setAccessibleDescription(code); // tells only when the code is new
}

void setAlertOnBus(QWidget* line, const QString& text)
{
    setAccessibleRole(line, QAccessible::AlertMessage);
    if (line->accessibleName() == text)
        return;
    line->setAccessibleName(text); // a name change, while it shows
    if (line->isVisible() && !text.isEmpty()) {
        QAccessibleEvent alert(line, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

void announceCode(QWidget* view)
{
    QAccessibleEvent changed(view, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

} // namespace oru
