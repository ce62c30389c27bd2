#pragma once

#include "engine/value.h"

#include <QList>
#include <QString>
#include <optional>

namespace oru {

// Reads the fields of one record from a JSON object with the client's common rules: text is a string,
// null or missing; numbers are numbers, null or missing (integers drop the fraction toward zero); lists
// are arrays, null or missing and keep only their objects. Any other type throws OruFormatError
// (oru_errors.h): a server must send the right type or null, and we never guess past it.
// A value that is not an object reads as an empty object (every key missing).
class RecordReader {
public:
    RecordReader(const Value& object, const char* record);
    RecordReader(Value&&, const char*) = delete; // it keeps a reference

    const Value& raw(std::string_view key) const { return member(m_object, key); }

    QString text(std::string_view key, const QString& fallback = QString()) const;
    std::optional<QString> optionalText(std::string_view key) const;

    qint64 integer(std::string_view key, qint64 fallback = 0) const;
    std::optional<qint64> optionalInteger(std::string_view key) const;
    // The same for a value already found under `key`, as when walking every member.
    std::optional<qint64> integerAt(std::string_view key, const Value& value) const;
    double real(std::string_view key, double fallback = 0) const;
    std::optional<double> optionalReal(std::string_view key) const;

    // "True only if true" and "true unless false": never a format error.
    bool trueOnly(std::string_view key) const { return isTrue(raw(key)); }
    bool trueUnlessFalse(std::string_view key) const;
    // A boolean or null; any other type is a format error. Null and missing give nothing.
    std::optional<bool> boolOrNull(std::string_view key) const;

    // An object or null; any other type is a format error. Null and missing read as nothing.
    const Value* objectOrNull(std::string_view key) const;
    // Taken only when it is an object; anything else is as good as missing.
    const Value* objectIfAny(std::string_view key) const { return asMap(raw(key)); }

    // The object elements of an array, in order; null or missing give none.
    QList<const Value*> objects(std::string_view key) const;

    template <typename Record, typename Make> QList<Record> list(std::string_view key, Make make) const
    {
        QList<Record> out;
        for (const Value* element : objects(key))
            out.push_back(make(*element));
        return out;
    }

    [[noreturn]] void fail(std::string_view key, const char* expected) const;

private:
    const Value& m_object;
    const char* m_record;
};

} // namespace oru
