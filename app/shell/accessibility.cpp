/*
 * Gives the kit's own widgets their accessibility interfaces through a factory that Qt asks when
 * it needs one for an object. The factory picks a wrapper by the object's class. The wrappers hold
 * no state of their own: they read the widget at each query, and pass actions on to its activate
 * or toggle. Qt caches the interface made for an object, so the factory has to be installed before
 * the first one is wanted.
 */
#include "accessibility.h"

#include "app/shell/oru_switch.h"
#include "app/shell/press.h"
#include "app/shell/thin_progress.h"

#include <QAccessibleWidget>
#include <mutex>

namespace oru {

namespace {

class PressAccessible : public QAccessibleWidget {
public:
    explicit PressAccessible(Press* press) : QAccessibleWidget(press, QAccessible::Button) {}
    // A pressable choice (an account pill) says whether it is the chosen one through "oruSelected".
    QAccessible::State state() const override
    {
        // An unset property comes back as an invalid QVariant, which differs from false: a plain
        // button is not selectable at all, while a choice holding false is selectable but not
        // selected.
        QAccessible::State s = QAccessibleWidget::state();
        const QVariant selected = widget()->property("oruSelected");
        if (selected.isValid()) {
            s.selectable = true;
            s.selected = selected.toBool();
        }
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        // The cast is sound because kitFactory builds this wrapper for a Press only.
        if (action == pressAction())
            static_cast<Press*>(widget())->activate();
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
        return s;
    }
    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& action) override
    {
        if (action == toggleAction())
            static_cast<OruSwitch*>(widget())->toggle();
    }
};

class ProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressAccessible(ThinProgress* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast has to come before the conversion to void*: with two base classes the value
        // interface lies at another address than this, and Qt turns the pointer straight back into
        // a QAccessibleValueInterface.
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
    // Progress is read-only to assistive technology, so a value set from there is dropped.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

QAccessibleInterface* kitFactory(const QString&, QObject* object)
{
    // Classes are tried before the heading property, so a Press marked as a heading stays a
    // button. The final nullptr leaves the object to the other factories and Qt's defaults.
    if (auto* press = qobject_cast<Press*>(object))
        return new PressAccessible(press);
    if (auto* sw = qobject_cast<OruSwitch*>(object))
        return new SwitchAccessible(sw);
    if (auto* bar = qobject_cast<ThinProgress*>(object))
        return new ProgressAccessible(bar);
    if (auto* widget = qobject_cast<QWidget*>(object); widget && widget->property(kHeadingProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::Heading);
    return nullptr;
}

} // namespace

void installKitAccessibility()
{
    // The factory list is the application's; registering once per process is all it takes.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(kitFactory); });
}

} // namespace oru
