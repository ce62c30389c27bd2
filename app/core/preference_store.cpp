/*
 * Stores preferences as Values behind one interface, either as JSON text in an INI file or as
 * members of one object in memory. The typed readers go through the virtual value(), so both
 * stores share them.
 */
#include "preference_store.h"

#include <QSettings>

namespace oru {

std::optional<QString> PreferenceStore::text(const QString& key) const
{
    const auto v = value(key);
    return v ? textIfString(*v) : std::nullopt;
}

std::optional<bool> PreferenceStore::flag(const QString& key) const
{
    // Nothing is converted: a stored 1 or "true" gives nothing, just as a missing key does.
    const auto v = value(key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

SettingsPreferenceStore::SettingsPreferenceStore(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{}

SettingsPreferenceStore::~SettingsPreferenceStore() = default;

QString SettingsPreferenceStore::defaultPath(const QString& home)
{
    return home + QStringLiteral("/.config/Oru/preferences.ini");
}

// Values are kept as JSON text so every type (and the difference between 1 and 1.0) survives a round trip.
std::optional<Value> SettingsPreferenceStore::value(const QString& key) const
{
    // Syncing first picks up what another process has written to the file since the last read.
    m_settings->sync();
    const QVariant stored = m_settings->value(QLatin1String(kKeyPrefix) + key);
    if (!stored.isValid())
        return std::nullopt;
    return parseJson(stored.toString().toUtf8());
}

void SettingsPreferenceStore::setValue(const QString& key, const Value& value)
{
    // The key "theme" is written as "oru.app.theme"; the text "true" keeps its JSON quotes, which
    // tells it from the flag true.
    m_settings->setValue(QLatin1String(kKeyPrefix) + key, QString::fromUtf8(toJsonBytes(value)));
    m_settings->sync();
}

void SettingsPreferenceStore::remove(const QString& key)
{
    m_settings->remove(QLatin1String(kKeyPrefix) + key);
    m_settings->sync();
}

std::optional<Value> MemoryPreferenceStore::value(const QString& key) const
{
    // The contains check decides, so a key holding null is still found.
    const auto& v = member(m_values, toStd(key));
    if (!m_values.contains(toStd(key)))
        return std::nullopt;
    return v;
}

void MemoryPreferenceStore::setValue(const QString& key, const Value& value)
{
    m_values[toStd(key)] = value;
}

void MemoryPreferenceStore::remove(const QString& key)
{
    m_values.erase(toStd(key));
}

} // namespace oru
