#pragma once

#include "engine/value.h"

#include <QStringList>
#include <QWidget>

namespace oru {

class OruText;
class StatusDot;
class Tile;

struct StatusCardOptions {
    Value viewModel = Value::object();
    double titleSize = 20;
    QWidget* trailing = nullptr;
    bool showChips = false;
    bool showLine = true;
};

// The server's health (or its plain status while no health is known) in a strong tile: dot, title, line,
// chips and an optional view at the foot.
class StatusCard : public QWidget {
    Q_OBJECT
public:
    explicit StatusCard(StatusCardOptions options, QWidget* parent = nullptr);

    // Redraws from a new view model, keeping the other options.
    void setViewModel(const Value& viewModel);

    StatusDot* dot() const { return m_dot; }
    QString title() const;
    // None when the line is not shown.
    std::optional<QString> line() const;
    QStringList chips() const { return m_chips; }

private:
    void rebuild();

    StatusCardOptions m_options;
    Tile* m_tile = nullptr;
    QWidget* m_body = nullptr;
    StatusDot* m_dot = nullptr;
    OruText* m_title = nullptr;
    OruText* m_line = nullptr;
    QStringList m_chips;
};

} // namespace oru
