#pragma once

#include <QWidget>

namespace oru {

class ShellBridge;

// Shows each of the bridge's toasts over the dashboard while it is on screen. A toast said while another
// view is shown is dropped, not kept for later.
class Notices : public QWidget {
    Q_OBJECT
public:
    Notices(ShellBridge& bridge, QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }

private:
    QWidget* m_child;
};

} // namespace oru
