#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace oru {

// A small on/off switch. It never changes itself: a click, Space or Return asks onChanged for the opposite
// value and the caller sets the new value. Without onChanged it is inert: out of the Tab order and disabled
// to assistive technology.
class OruSwitch : public QWidget {
    Q_OBJECT
public:
    explicit OruSwitch(bool value, std::function<void(bool)> onChanged = {}, const QString& label = {},
                       QWidget* parent = nullptr);

    bool value() const { return m_value; }
    void setValue(bool value);
    void setOnChanged(std::function<void(bool)> onChanged);
    bool hasAction() const { return bool(m_onChanged); }
    // 0 = knob at the left end (off), 1 = at the right end (on); animates after setValue.
    double position() const { return m_position; }
    QColor trackColor() const;
    QRectF knobRect() const;
    void finishAnimation();

    // What a click does.
    void toggle();

    QSize sizeHint() const override { return QSize(38, 22); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    bool m_value;
    std::function<void(bool)> m_onChanged;
    double m_position;
    QVariantAnimation* m_slide;
};

} // namespace oru
