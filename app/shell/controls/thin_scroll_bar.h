#pragma once

#include <QScrollBar>

class QAbstractScrollArea;

namespace oru {

// The app's own scroll bar: a thin rounded handle and nothing else (no track, no arrow buttons), drawn in
// the colours of the appearance it is in at paint time. The platform's bar is drawn light, with arrows,
// whatever the window is.
class ThinScrollBar : public QScrollBar {
public:
    explicit ThinScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovered = false;
};

// Gives `area` the app's own scroll bars, both ways.
void useThinScrollBars(QAbstractScrollArea* area);

} // namespace oru
