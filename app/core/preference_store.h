#pragma once

#include "engine/value.h"

#include <QString>
#include <memory>
#include <optional>

class QSettings;

namespace oru {

// The per-user key-value preference store that every engine is given. Every key is stored under a fixed
// 8-character prefix, so values written by earlier versions are found again through the same store.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;
    virtual std::optional<Value> value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const Value& value) = 0;
    virtual void remove(const QString& key) = 0;

    std::optional<QString> text(const QString& key) const;
    std::optional<bool> flag(const QString& key) const;
};

// The real store: one INI file shared by every engine of the process.
class SettingsPreferenceStore final : public PreferenceStore {
public:
    static constexpr const char* kKeyPrefix = "oru.app."; // eight characters, never changes
    explicit SettingsPreferenceStore(const QString& filePath);
    ~SettingsPreferenceStore() override;

    std::optional<Value> value(const QString& key) const override;
    void setValue(const QString& key, const Value& value) override;
    void remove(const QString& key) override;

    // <home>/.config/Oru/preferences.ini
    static QString defaultPath(const QString& home);

private:
    std::unique_ptr<QSettings> m_settings;
};

// A store in memory, for tests and for engines that must not touch the disk.
class MemoryPreferenceStore final : public PreferenceStore {
public:
    std::optional<Value> value(const QString& key) const override;
    void setValue(const QString& key, const Value& value) override;
    void remove(const QString& key) override;

private:
    Value m_values = Value::object();
};

} // namespace oru
