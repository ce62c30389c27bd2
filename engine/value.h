#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace oru {

// Every dynamic value that crosses an engine boundary or comes from the server. Keeps key order and keeps
// integers apart from numbers with a fraction.
using Value = nlohmann::ordered_json;

// The null value, for a reference that must point somewhere.
const Value& nullValue();

// One value that many read and none change: a view model on its way to every engine is shared this way
// instead of being copied for each. Whoever wants a changed value copies it first.
class SharedValue {
public:
    SharedValue() = default; // null
    explicit SharedValue(Value value) : m_value(std::make_shared<const Value>(std::move(value))) {}

    const Value& operator*() const { return m_value ? *m_value : nullValue(); }
    const Value* operator->() const { return &**this; }

private:
    std::shared_ptr<const Value> m_value;
};

// The one way from a JSON text to a QString: every character is kept, a leading U+FEFF included.
QString toQString(const std::string& utf8);
std::string toStd(const QString& text);
inline Value textValue(const QString& text)
{
    return Value(toStd(text));
}

// The text form of a value: a string as is, null as "", true/false, numbers as JSON writes them, and
// lists and maps as compact JSON.
QString textOf(const Value& value);

// The text when the value is a string, otherwise nothing.
std::optional<QString> textIfString(const Value& value);

// True only for the boolean true; 1, "true" and null are not true.
bool isTrue(const Value& value);

// A whole number from any JSON number, the fraction dropped toward zero. Nothing for non-numbers, NaN,
// infinities and values outside the 64-bit range.
std::optional<qint64> wholeNumber(const Value& value);

// A number with a fraction from any JSON number; nothing for every other type.
std::optional<double> realNumber(const Value& value);

// The value itself when it is a map (or a list); otherwise null. Never copies.
const Value* asMap(const Value& value);
const Value* asList(const Value& value);

// The value stored under key in a map; null when the value is not a map or the key is missing.
const Value& member(const Value& map, std::string_view key);

// A map with text keys: the given map, or an empty map for anything else.
Value mapOrEmpty(const Value& value);

// Deepest nesting of lists and maps that parseJson accepts.
inline constexpr int kMaxJsonDepth = 128;
// Most values (counted as in jsonShape) that parseJson accepts: far above any answer we ask for, far below
// what an 8 MB text of empty lists would cost as parsed nodes.
inline constexpr int kMaxJsonValues = 200'000;

// Parses JSON text; nothing when the text is not JSON, nests deeper than kMaxJsonDepth or holds more than
// kMaxJsonValues values.
std::optional<Value> parseJson(const QByteArray& bytes);
QByteArray toJsonBytes(const Value& value);

} // namespace oru
