/*
 * Builds the host's long-lived objects in the order they depend on each other, the shell last
 * because it is handed references to the others. start() ties the session's end to the quit
 * protocol before it starts the shell, and reopen() only brings up the main window.
 */
#include "app_delegate.h"

#include "engine_services.h"
#include "host_defaults.h"
#include "hub.h"
#include "notifier.h"
#include "quit_protocol.h"
#include "shell_host.h"

#include <QGuiApplication>
#include <QSessionManager>

namespace oru::host {

AppDelegate::AppDelegate(const HostConfig& config, EntryPointTable entries, ProcessExit& exit,
                         QObject* parent)
    : QObject(parent), m_config(config)
{
    EngineServices services = EngineServices::forHome(config.home);
    m_defaults = std::make_unique<HostDefaults>(config.defaultsPath());
    m_notifier = std::make_unique<FreedesktopNotifier>(*m_defaults);
    m_hub = std::make_unique<Hub>();
    m_quit = std::make_unique<QuitProtocol>(*services.clock, *services.timings, exit);
    // Copied before the next line moves `services` away, since the quit protocol was built on its
    // clock and timings.
    m_keepServices = std::make_shared<EngineServices>(services);
    m_shell = std::make_unique<ShellHost>(config, std::move(services), std::move(entries), *m_defaults,
                                          *m_notifier, *m_quit, *m_hub);
}

AppDelegate::~AppDelegate()
{
    // Members die in reverse order of declaration, which would release m_keepServices first. The
    // shell goes before the quit protocol it refers to.
    m_shell.reset();
    m_quit.reset();
}

void AppDelegate::start()
{
    // The session ending takes the same road as any quit, so the server is stopped first.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { m_quit->requestTerminateWithoutAsking(); });
    }
    m_shell->start(m_config.launchedAtLogin);
}

void AppDelegate::reopen()
{
    m_shell->showMain();
}

} // namespace oru::host
