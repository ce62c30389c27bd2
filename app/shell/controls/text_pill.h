#pragma once

#include "app/shell/look/look.h"

#include <QMargins>
#include <QWidget>
#include <functional>
#include <optional>

namespace oru {

// A few words on a soft rounded fill, padded at their sides: a state or a note beside a name.
struct TextPillOptions {
    QString text;
    TextStyle style;
    // The fill in the appearance the pill is drawn in.
    std::function<QColor(const QWidget* pill)> fill;
    QMargins padding = {8, 3, 8, 3};
    // Corner radius; fully rounded when none.
    std::optional<double> radius = std::nullopt;
};

class TextPill : public QWidget {
    Q_OBJECT
public:
    explicit TextPill(TextPillOptions options, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextPillOptions m_options;
};

} // namespace oru
