#pragma once

#include "engine/value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace oru {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Most bytes of a JSON body read on the thread that asked for it, a few milliseconds of work: the transport
// reads a larger one on a thread of its own (a refused request for bytes too), and a body asked for as bytes
// that the transport did not read is not read as JSON beyond it.
inline constexpr qsizetype kJsonReadInPlace = 64 * 1024;

// Any HTTP answer, whatever its status.
struct HttpAnswer {
    int status = 0;
    HeaderList headers; // as received
    QByteArray body;
    bool isJson = false; // the answer said its body is JSON
    Value data; // the decoded body when it is JSON and the request did not ask for bytes or was refused
    bool jsonRead = false; // the transport has read the body as JSON: `data` is all there is to it

    // Every value of a header (case-insensitive name); comma-separated values count as separate values.
    QList<QByteArray> headerValues(QByteArrayView name) const;
    QByteArray header(QByteArrayView name) const; // the first value as received, empty when missing
    bool headerHas(QByteArrayView name, QByteArrayView value) const;

    // The decoded body when it is a JSON object, else nullptr.
    const Value* map() const;
    // The body's "detail" when the body is a JSON object and "detail" is a text.
    std::optional<QString> detailText() const;
    // The body decoded as JSON when the answer said JSON (also for requests that asked for bytes, up to
    // kJsonReadInPlace bytes).
    std::optional<Value> decodeJson() const;
};

// True for application/json and the application/...+json types.
bool saysJson(const QByteArray& contentType);

} // namespace oru
