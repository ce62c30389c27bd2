#pragma once

#include "engine/value.h"

#include <QString>
#include <memory>
#include <optional>

class QSettings;

namespace oru::host {

// The host's own user defaults ("OruShowInDock", "OruAppearance", "OruNotify", ...), one INI file.
// Values are kept as JSON text so a bool stays a bool and a text stays a text.
class HostDefaults {
public:
    explicit HostDefaults(const QString& filePath);
    ~HostDefaults();

    std::optional<Value> value(const QString& key) const;
    void setValue(const QString& key, const Value& value);
    void remove(const QString& key);

    // The stored bool, or nothing when absent or of another type.
    std::optional<bool> flag(const QString& key) const;
    std::optional<QString> text(const QString& key) const;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace oru::host
