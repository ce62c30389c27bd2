#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class BridgeLinks;
class CommandRunner;
class Opener;
class ShellBridge;

// What the pages ask of the server and the desktop: the status page's fixes, away access, the server's
// restarts, Oru for Mac and the diagnostics report; a part of the shell bridge. A text is the user-facing
// error; nothing is success.
class BridgeActions : public QObject {
public:
    explicit BridgeActions(const BridgeLinks& links);
    ~BridgeActions() override;

    QCoro::Task<std::optional<QString>> runFix(QString action);
    QCoro::Task<bool> setAway(bool on);
    QCoro::Task<bool> setOffline();
    QCoro::Task<std::optional<QString>> backupNow();
    QCoro::Task<std::optional<QString>> restartRuntime();
    QCoro::Task<std::optional<QString>> turnSafetyCheckOn();
    QCoro::Task<> restartServer();
    QCoro::Task<std::optional<QString>> keepAwake();
    // `fromMenu`: asked by the quick menu, so a failure is told in the main window, shown for it.
    QCoro::Task<> openOru(bool fromMenu = false);
    // The report's path, or nothing when it could not be written.
    QCoro::Task<std::optional<QString>> saveReport();

    // Opens addresses, the report's folder and the support mail through the engine's opener from here on
    // (ShellBridge::install); until then through a desktop opener of the part's own.
    void useOpener(Opener& opener);

    // Seams, filled by useOpener; keepAwakeFix runs the fix over the part's own command runner.
    std::function<QCoro::Task<bool>(QUrl)> openUrl;
    std::function<std::optional<QString>(const QString& report)> writeReport;
    std::function<QCoro::Task<bool>()> openSupportMail;
    std::function<QCoro::Task<std::optional<QString>>()> keepAwakeFix;

private:
    // The seams over `opener`; `keep` holds it while they live when the part made it.
    void openThrough(Opener* opener, const std::shared_ptr<void>& keep);

    ShellBridge& m_bridge;
    const BridgeLinks& m_links;
    std::unique_ptr<CommandRunner> m_commands;
};

} // namespace oru
