// The family's devices, its profile, phone pairing and the families this household is connected to.
#include "app/client/id_segment.h"
#include "app/client/oru_client.h"
#include "app/client/record_reader.h"

namespace oru {

// Flattens a failed read into an empty list. Callers that must tell "no devices" from "could not
// read" need readFamilyDevices().
QCoro::Task<QList<OruDevice>> OruClient::listFamilyDevices()
{
    auto reading = readFamilyDevices();
    auto read = co_await std::move(reading);
    co_return read.value_or(QList<OruDevice>{});
}

// Returns nullopt when there is no answer, no JSON map or no "devices" array; an empty array gives
// an empty list, which counts as a successful read.
QCoro::Task<std::optional<QList<OruDevice>>> OruClient::readFamilyDevices()
{
    auto pending = send(HttpRequest::get(QStringLiteral("/devices/family")));
    const HttpResult result = co_await pending;
    // Whatever the status: a body with a device list is read.
    if (!result.answer || !result.answer->map())
        co_return std::nullopt;
    // This reference points into result, which therefore has to stay alive until the loop is done.
    const Value& list = member(*result.answer->map(), "devices");
    if (!list.is_array())
        co_return std::nullopt;
    QList<OruDevice> devices;
    for (const Value& element : list) {
        // Elements that aren't objects are skipped, not treated as a failure: [{…}, null, {…}]
        // gives two devices.
        if (element.is_object())
            devices.push_back(OruDevice::fromJson(element));
    }
    co_return devices;
}

// A failed read comes back as a default OruFamilyContext; readFamilyContext() keeps the two cases
// apart.
QCoro::Task<OruFamilyContext> OruClient::familyContext()
{
    auto reading = readFamilyContext();
    auto read = co_await std::move(reading);
    co_return read.value_or(OruFamilyContext{});
}

QCoro::Task<std::optional<OruFamilyContext>> OruClient::readFamilyContext()
{
    auto pending = send(HttpRequest::get(QStringLiteral("/family/context")));
    const HttpResult result = co_await pending;
    if (result.answer && result.answer->status == 200 && result.answer->map())
        co_return OruFamilyContext::fromJson(*result.answer->map());
    co_return std::nullopt;
}

QCoro::Task<std::optional<OruPairing>> OruClient::startPairing()
{
    auto pending = send(HttpRequest::post(QStringLiteral("/devices/pair"), Value{{"device_name", "Phone"}}));
    const HttpResult result = co_await pending;
    // Only 201 means a pairing was created.
    if (result.answer && result.answer->status == 201 && result.answer->map())
        co_return OruPairing::fromJson(*result.answer->map());
    co_return std::nullopt;
}

// nullopt covers an unusable id, a failed request and an answer without a text status alike, so
// the caller can't tell which one happened.
QCoro::Task<std::optional<QString>> OruClient::deviceStatus(QString id)
{
    // The id becomes part of the path, so it has to pass idSegment() first; if it doesn't, no
    // request is made.
    const std::optional<QString> segment = idSegment(id);
    if (!segment)
        co_return std::nullopt;
    auto pending = send(HttpRequest::get(QStringLiteral("/devices/") + *segment));
    const HttpResult result = co_await pending;
    if (!result.answer || result.answer->status != 200 || !result.answer->map())
        co_return std::nullopt;
    const Value* device = asMap(member(*result.answer->map(), "device"));
    if (!device)
        co_return std::nullopt;
    co_return RecordReader(*device, "device").optionalText("status");
}

// false means either that the id was refused before anything was sent or that the DELETE was not
// confirmed by writeFlag().
QCoro::Task<bool> OruClient::revokeDevice(QString id)
{
    const std::optional<QString> segment = idSegment(id);
    if (!segment)
        co_return false;
    auto pending = writeFlag(HttpRequest::withMethod("DELETE", QStringLiteral("/devices/") + *segment));
    co_return co_await pending;
}

// Here too a failed read looks like an empty list; readConnectedFamilies() reports it as nullopt.
QCoro::Task<QList<OruConnectedFamily>> OruClient::listConnectedFamilies()
{
    auto reading = readConnectedFamilies();
    auto read = co_await std::move(reading);
    co_return read.value_or(QList<OruConnectedFamily>{});
}

// Stricter than readFamilyDevices(): the status must be 200 before the body is looked at. After
// that the rules are the same: a missing array is a failure, and an element that isn't an object
// is skipped.
QCoro::Task<std::optional<QList<OruConnectedFamily>>> OruClient::readConnectedFamilies()
{
    auto pending = send(HttpRequest::get(QStringLiteral("/connections")));
    const HttpResult result = co_await pending;
    if (!result.answer || result.answer->status != 200 || !result.answer->map())
        co_return std::nullopt;
    const Value& list = member(*result.answer->map(), "connections");
    if (!list.is_array())
        co_return std::nullopt;
    QList<OruConnectedFamily> families;
    for (const Value& element : list) {
        if (element.is_object())
            families.push_back(OruConnectedFamily::fromJson(element));
    }
    co_return families;
}

} // namespace oru
