#pragma once

#include <QString>
#include <map>

namespace oru {

class EngineContext;

// What App's entry points are given: the engine to build into. An entry point returns once its views
// exist; anything it waits for runs as tasks on the engine's event loop.
using EntryPoint = void (*)(EngineContext& engine);

// The table through which the host starts App. An empty name means the default entry point "main".
class EntryPointTable {
public:
    void add(const QString& name, EntryPoint entry) { m_entries[name] = entry; }
    EntryPoint find(const QString& name) const;
    // Runs the named entry point in the engine; false when the table has no such entry.
    bool run(const QString& name, EngineContext& engine) const;

private:
    std::map<QString, EntryPoint> m_entries;
};

} // namespace oru
