#pragma once

#include <QWidget>

namespace oru {

// The background of every window over the host's glass: the panel tint, then a sheen fading out by 40 %
// of the height, then the content.
class GlassPaint : public QWidget {
    Q_OBJECT
public:
    explicit GlassPaint(QWidget* child = nullptr, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace oru
