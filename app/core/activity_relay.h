#pragma once

#include <QString>
#include <functional>

namespace oru {

class EngineContext;

// Where an engine's activity goes: to the main engine as the intent "activity" when this engine's hub role
// is set and is not "main", otherwise to the local callback (the main engine's desktop state) when one is
// set. One per engine, kept on its EngineContext.
class ActivityRelay {
public:
    // The engine's one relay, made on first use.
    static ActivityRelay& of(EngineContext& engine);

    // Wired by the engine's hub client: its current role, and a fire-and-forget sender of the intent.
    void setHub(std::function<QString()> role, std::function<void()> sendActivityIntent);
    // Wired in the main engine once its shell bridge has started.
    void setCallback(std::function<void()> callback);

    void report();

private:
    std::function<QString()> m_role;
    std::function<void()> m_sendIntent;
    std::function<void()> m_callback;
};

} // namespace oru
