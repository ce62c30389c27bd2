#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class BridgeLinks;
class MacNotices;
class ShellBridge;

// The desktop's own settings the Settings page shows: appearance, the Dock, the login item and notices; a
// part of the shell bridge.
class BridgeSettings : public QObject {
public:
    explicit BridgeSettings(const BridgeLinks& links);

    // Reads the host's settings and the notices' own; the bridge calls it once as it starts.
    void start();
    // Checks the login item against the server's wish once the server is set up (again after a new setup).
    void followPhase();

    MacNotices& notices();
    bool showInDock() const { return m_showInDock; }
    QString loginItemStatus() const { return m_loginItemStatus; }
    const std::optional<bool>& startAtLogin() const { return m_startAtLogin; }
    QString appearance() const { return m_appearance; }

    QCoro::Task<> reconcileLoginItem();
    // These two throw when the host can't be reached; the field keeps its value.
    QCoro::Task<> setAppearance(QString mode);
    QCoro::Task<> setShowInDock(bool on);
    QCoro::Task<> setNotify(bool on);
    QCoro::Task<> setStartAtLogin(bool on);
    QCoro::Task<> openLoginItemsSettings();

    // Registers the login item when the server wants start at login and the host has none.
    bool autoRegisterLoginItem = true;

private:
    QCoro::Task<> loadMacSettings();
    QCoro::Task<QString> loginItemCall(QString action);
    void takeLoginItemStatus(quint64 asked, const QString& word);

    ShellBridge& m_bridge;
    const BridgeLinks& m_links;
    MacNotices* m_notices = nullptr;
    bool m_showInDock = false;
    QString m_loginItemStatus = QStringLiteral("notRegistered");
    std::optional<bool> m_startAtLogin;
    bool m_loginItemReconciled = false;
    quint64 m_loginItemAsks = 0;     // questions put to the login item so far
    quint64 m_loginItemAnswered = 0; // the latest of them whose answer is in m_loginItemStatus
    QString m_appearance = QStringLiteral("system");
};

} // namespace oru
