#pragma once

#include "app/client/oru_status_records.h"
#include "engine/value.h"

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace oru {

class ShellBridge;
class SubPageHeader;

// What the server's protections noticed, as counts only. Reads the security readiness and the feature
// flags once when shown; the two answers may come in either order and the page draws what it has.
class SecurityPage : public QWidget {
    Q_OBJECT
public:
    explicit SecurityPage(ShellBridge& bridge, QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    const std::optional<OruSecurityReadiness>& readiness() const { return m_readiness; }
    const std::optional<Value>& flags() const { return m_flags; }
    // Where the status page's safety-check banner goes while the server's safety check is off.
    QWidget* safetyCheckSlot() const { return m_safetySlot; }

private:
    QCoro::Task<> loadReadiness();
    QCoro::Task<> loadFlags();
    void rebuild();
    QWidget* makeBody();
    QWidget* makeDevices();
    QWidget* makeCounts();

    ShellBridge& m_bridge;
    std::optional<OruSecurityReadiness> m_readiness;
    std::optional<Value> m_flags;
    bool m_loading = true;

    QVBoxLayout* m_layout = nullptr;
    SubPageHeader* m_header = nullptr;
    QString m_headerSubtitle;
    QWidget* m_body = nullptr;
    QWidget* m_safetySlot = nullptr;
};

QWidget* makeSecurityPage(ShellBridge& bridge, const QString& route);

} // namespace oru
