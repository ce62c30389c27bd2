#pragma once

#include <QWidget>

namespace oru {

// A dot of diameter `size` in a ring reaching `halo` further, coloured by kind: "attention" amber,
// "offline" grey, anything else green.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    StatusDot(double size, double halo, const QString& kind, QWidget* parent = nullptr);

    QString kind() const { return m_kind; }
    void setKind(const QString& kind);
    QColor dotColor() const;
    QColor ringColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_size;
    double m_halo;
    QString m_kind;
};

} // namespace oru
