#pragma once

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace oru {

// The wizard's progress: one dot per step of the present way; the current one long.
class StepDots : public QWidget {
    Q_OBJECT
public:
    explicit StepDots(QWidget* parent = nullptr);
    void set(int count, int current);
    int count() const { return m_count; }
    int current() const { return m_current; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count = 0;
    int m_current = -1;
    int m_from = -1; // the current dot before the last change, for the animation
    double m_t = 1;
    QPointer<QVariantAnimation> m_animation;
};

} // namespace oru
