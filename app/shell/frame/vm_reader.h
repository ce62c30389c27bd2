#pragma once

#include "engine/value.h"

#include <QString>
#include <optional>
#include <string_view>
#include <vector>

namespace oru {

// The one way windows read view-model values: a string-keyed map read with a fixed fallback for every key
// that is missing or of the wrong type. A value that is not a map reads as an empty map.
class VmReader {
public:
    VmReader() = default;
    explicit VmReader(const Value& map);

    const Value& raw() const { return m_map; }
    bool has(std::string_view key) const;
    // The value under the key, null when missing.
    const Value& value(std::string_view key) const;

    // A text value; the fallback for anything else.
    QString text(std::string_view key, const QString& fallback = {}) const;
    std::optional<QString> optText(std::string_view key) const;
    // The text form of any value (numbers as written, true/false); the fallback when missing or null.
    QString textForm(std::string_view key, const QString& fallback = {}) const;
    // True only when the value is exactly true.
    bool flag(std::string_view key) const;
    // A boolean; none for anything else.
    std::optional<bool> optBool(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    double number(std::string_view key, double fallback) const;
    // A nested map; an empty reader for anything else.
    VmReader map(std::string_view key) const;
    // A list; every element that is a map stays, every other element becomes an empty map.
    std::vector<Value> maps(std::string_view key) const;
    // A list as is; empty for anything else.
    std::vector<Value> list(std::string_view key) const;

private:
    Value m_map = Value::object();
};

} // namespace oru
