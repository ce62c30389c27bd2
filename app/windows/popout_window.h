#pragma once

#include "app/windows/popout_request.h"
#include "engine/clock.h"
#include "engine/timings.h"

#include <QWidget>

namespace oru {

// A pop-out's kind from its role ("popout:activity" -> "activity"), and its window title.
QString popoutKind(const QString& role);
QString popoutTitle(const QString& kind);
class SystemAppearance;

class ActivityRelay;
class EngineContext;
class HubClient;

// The one page of a pop-out engine: the header with icon and title over the kind's view, on the window's
// glass. Its activity goes through the shell's reporter that mountInShell puts round it.
class PopoutWindow : public QWidget {
    Q_OBJECT
public:
    PopoutWindow(const QString& kind, PopoutRequest request, Clock& clock, const Timings& timings,
                 QWidget* parent = nullptr);

    QString kind() const { return m_kind; }
    // The activity or troubleshooting view.
    QWidget* view() const { return m_view; }

private:
    QString m_kind;
    QWidget* m_view = nullptr;
};

// Puts `home` into the engine's root view inside the app shell: theme (following the view model's forced
// appearance, else the desktop's as it changes), environment, toast layer and the shell's activity reporter.
// `appearance` is the desktop's; by default the portal's.
void mountInShell(EngineContext& engine, HubClient& hub, QWidget* root, QWidget* home,
                  SystemAppearance* appearance = nullptr);

// The engine's clock and timings, which the host registers on every engine.
Clock& engineClock(EngineContext& engine);
Timings engineTimings(const EngineContext& engine);

} // namespace oru
