#pragma once

#include "app/client/server_transport.h"
#include "engine/one_shot.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>

namespace oru {

struct ServerTransport::Slot {
    std::optional<HttpResult> result; // settled before anything was sent
    OneShot<HttpResult> shot;         // the answer, or a cancel when the transport goes first
};

// Where finished requests wait for their callers: answers resume them in the order they came, on a later turn
// of the event loop, and one whose JSON is still being read on a thread of its own holds back those after it.
class ServerTransport::Answers : public QObject {
public:
    explicit Answers(ServerTransport& owner);

    // `call` has ended with `result`; it is deleted on the next turn. `answerBytes` counts while its JSON is
    // read aside.
    void finish(QObject* call, std::shared_ptr<Slot> slot, HttpResult result, Decode decode,
                std::int64_t answerBytes);
    // Cancels every caller still waiting; a JSON body still being read is abandoned.
    void cancelAll();
    // Bytes of each answer whose JSON is being read, in the order the answers came.
    QList<std::int64_t> reading() const;

    // An empty, broken or too deeply nested JSON body reads as "no JSON": every method then applies its
    // fallback.
    static void readJson(HttpAnswer& answer, std::optional<Value> decoded);

private:
    void jsonArrived(JsonReading* reading);
    void postDrain();
    void drain(); // deletes finished calls and resumes their callers

    struct Answered {
        std::shared_ptr<Slot> slot;
        HttpResult result;
        JsonReading* reading;     // its JSON, while it is being read
        std::int64_t answerBytes; // while it is being read
    };

    ServerTransport& m_owner;
    QList<Answered> m_waiting;  // answered, caller not yet resumed, in the order the answers came
    QList<QObject*> m_finished; // ended, not yet deleted
    bool m_drainPosted = false;
};

} // namespace oru
