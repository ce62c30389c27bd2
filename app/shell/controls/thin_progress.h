#pragma once

#include <QWidget>

namespace oru {

// A thin determinate bar, 5 high, filled in the good colour. Announced as "<percent>%".
class ThinProgress : public QWidget {
    Q_OBJECT
public:
    explicit ThinProgress(double value, const QString& label, QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return m_value; }
    // The filled fraction: value clamped to 0..1.
    double fraction() const;
    // 100 × value rounded half away from zero.
    int percent() const;
    QString valueText() const;

    QSize sizeHint() const override { return QSize(120, 5); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value;
};

} // namespace oru
