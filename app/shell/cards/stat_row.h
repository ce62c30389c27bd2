#pragma once

#include "engine/value.h"

#include <QWidget>
#include <vector>

namespace oru {

// One equal-width plain tile per stat ({label, value, sub}), side by side. Each tile speaks as one element:
// "<label>: <value>. <sub>".
class StatRow : public QWidget {
    Q_OBJECT
public:
    explicit StatRow(const std::vector<Value>& stats, QWidget* parent = nullptr);

    // The tiles in order.
    QList<QWidget*> tiles() const { return m_tiles; }

private:
    QList<QWidget*> m_tiles;
};

} // namespace oru
