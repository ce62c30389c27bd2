/*
 * Keeps preferences in an INI file, each value stored as JSON text. value does the reading and
 * parsing, and flag and text narrow its result to one type, so a wrong type looks the same as a
 * missing key.
 */
#include "host_defaults.h"

#include <QSettings>

namespace oru::host {

HostDefaults::HostDefaults(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{}

HostDefaults::~HostDefaults() = default;

std::optional<Value> HostDefaults::value(const QString& key) const
{
    const QVariant stored = m_settings->value(key);
    if (!stored.isValid())
        return std::nullopt;
    return parseJson(stored.toString().toUtf8());
}

void HostDefaults::setValue(const QString& key, const Value& value)
{
    // A bool true is stored as the text true, a string with its JSON quotes, which keeps the two
    // apart on reading.
    m_settings->setValue(key, QString::fromUtf8(toJsonBytes(value)));
    m_settings->sync();
}

void HostDefaults::remove(const QString& key)
{
    m_settings->remove(key);
    m_settings->sync();
}

std::optional<bool> HostDefaults::flag(const QString& key) const
{
    const auto v = value(key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<QString> HostDefaults::text(const QString& key) const
{
    const auto v = value(key);
    return v ? textIfString(*v) : std::nullopt;
}

} // namespace oru::host
