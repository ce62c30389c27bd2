#pragma once

#include "engine/entry_points.h"
#include "host_config.h"

#include <QObject>
#include <memory>

namespace oru::host {

class HostDefaults;
class Hub;
class Notifier;
class ProcessExit;
class QuitProtocol;
class ShellHost;
struct EngineServices;

// The host program's life: builds the hub, the quit protocol and the shell host, and routes every way the
// process can be asked to end (tray menu, signals, the session ending) through the quit protocol.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate(const HostConfig& config, EntryPointTable entries, ProcessExit& exit,
                QObject* parent = nullptr);
    ~AppDelegate() override;

    void start();
    // Another launch asked us to show up (the reopen of a running application).
    void reopen();

    ShellHost& shell() const { return *m_shell; }
    QuitProtocol& quit() const { return *m_quit; }
    Hub& hub() const { return *m_hub; }

private:
    HostConfig m_config;
    std::unique_ptr<HostDefaults> m_defaults;
    std::unique_ptr<Notifier> m_notifier;
    std::unique_ptr<Hub> m_hub;
    std::unique_ptr<QuitProtocol> m_quit;
    std::unique_ptr<ShellHost> m_shell;
    std::shared_ptr<void> m_keepServices;
};

} // namespace oru::host
