#pragma once

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QVBoxLayout;

namespace oru {

class ShellBridge;
class SwitchRow;

// The one advanced setting: whether a phone away from home may reach the server directly. Draws the
// bridge's remote status and follows its changes in place.
class AdvancedPage : public QWidget {
    Q_OBJECT
public:
    explicit AdvancedPage(ShellBridge& bridge, QWidget* parent = nullptr);

    bool detailsShown() const { return m_details; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // What the switch row shows; the row is made anew only when this changes, so focus stays put.
    struct RowState {
        std::optional<QString> subtitle;
        bool value = false;
        bool changeable = false;
        bool operator==(const RowState&) const = default;
    };

    RowState rowState() const;
    void follow();
    void toggleDetails();
    QCoro::Task<> change(bool value);

    ShellBridge& m_bridge;
    bool m_details = false;
    QVBoxLayout* m_tileLayout = nullptr;
    SwitchRow* m_row = nullptr;
    std::optional<RowState> m_shown;
    QLabel* m_detailsText = nullptr;
};

QWidget* makeAdvancedPage(ShellBridge& bridge, const QString& route);

} // namespace oru
