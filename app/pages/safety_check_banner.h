#pragma once

#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

namespace oru {

class ShellBridge;

// Says that the check that the server only works with its own parts is off, with a button to turn it on.
class SafetyCheckBanner : public QWidget {
    Q_OBJECT
public:
    explicit SafetyCheckBanner(std::function<void()> onTurnBackOn, QWidget* parent = nullptr);
};

// Asks first, then has the bridge turn the check back on; a failure is shown as a toast over `context` while
// it is still there.
QCoro::Task<> turnSafetyCheckBackOn(QWidget* context, ShellBridge& bridge);

} // namespace oru
