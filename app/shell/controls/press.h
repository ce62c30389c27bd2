#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

namespace oru {

// Makes any view pressable: the whole box reacts, the child dims to 0.6 while held, a completed click runs
// onTap. Keeps the arrow pointer. With an action it takes Tab focus, shows the focus ring, and Return, Enter
// or Space runs it; without one it is inert and reads as disabled. For assistive technology it is a button
// named by its label (a tab when kPressRoleProperty says so).
class Press : public QWidget {
    Q_OBJECT
public:
    explicit Press(QWidget* child, std::function<void()> onTap = {}, const QString& label = {},
                   QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    void setOnTap(std::function<void()> onTap);
    bool hasAction() const { return bool(m_onTap); }
    void setLabel(const QString& label);
    QString label() const { return accessibleName(); }

    bool isPressed() const { return m_pressed; }
    // The child's opacity now, and where it is heading.
    double childOpacity() const { return m_opacity; }
    double targetOpacity() const { return m_pressed ? 0.6 : 1.0; }
    bool isFading() const;
    void finishFade();

    // Runs the action as a completed click would (assistive technology's press).
    void activate();

signals:
    void pressedChanged(bool pressed);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setPressed(bool pressed);
    void setOpacity(double opacity);
    void followAction();

    QWidget* m_child;
    std::function<void()> m_onTap;
    bool m_pressed = false;
    // Held by the Space key rather than the pointer: only such a press ends when the focus leaves.
    bool m_keyHeld = false;
    double m_opacity = 1.0;
    QPointer<QVariantAnimation> m_fade;
};

} // namespace oru
