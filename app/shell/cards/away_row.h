#pragma once

#include <QWidget>
#include <functional>
#include <optional>

namespace oru {

class OruSwitch;

struct AwayRowOptions {
    std::optional<bool> away = std::nullopt;
    std::function<void(bool)> onChanged = {};
};

// Away-from-home access with its switch. Turning on asks at once; turning off first asks for confirmation
// in the row itself ("Keep it on" / "Turn off").
class AwayRow : public QWidget {
    Q_OBJECT
public:
    explicit AwayRow(AwayRowOptions options, QWidget* parent = nullptr);

    // A new value from the caller; the confirmation, if shown, stays.
    void setAway(std::optional<bool> away);
    bool isConfirming() const { return m_confirming; }
    OruSwitch* switchControl() const { return m_switch; }

private:
    void setConfirming(bool confirming);

    std::function<void(bool)> m_onChanged;
    bool m_confirming = false;
    OruSwitch* m_switch = nullptr;
    QWidget* m_confirmation = nullptr;
};

} // namespace oru
