#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace oru::test {

// Counts how often a shown widget is moved or resized: each time, a layout placed it again.
class GeometryWatch : public QObject {
public:
    explicit GeometryWatch(QWidget* widget) : m_widget(widget)
    {
        if (widget)
            widget->installEventFilter(this);
    }
    int changes() const { return m_changes; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
            ++m_changes;
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    int m_changes = 0;
};

} // namespace oru::test
