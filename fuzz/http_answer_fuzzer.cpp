// Fuzzes the reader of HTTP answers, the one parser of what anything on the port may send. Beyond "no crash,
// no read past the buffer" (the sanitizers' part), it holds the reader to its promises:
//  - how the bytes are cut into pieces never changes the outcome;
//  - a finished answer never holds more body than its limit, and going over a limit is a failure;
//  - nothing after a finished answer is read;
//  - a JSON body decodes or is refused, whatever its nesting.
// The first input byte picks the cut and whether the request was a HEAD; the rest is the connection's bytes.
#include "app/client/http_answer.h"
#include "app/client/http_answer_reader.h"
#include "engine/value.h"
#include "fuzz/fuzz_check.h"

#include <cstdint>

namespace {

using oru::HttpAnswerReader;
using State = HttpAnswerReader::State;

constexpr const char* kFuzzerName = "http_answer_fuzzer";

struct Outcome {
    State state;
    bool tooLarge;
    oru::HttpAnswer answer;
};

// Feeds the bytes in pieces of `step` (0: all at once), then closes the connection when asked to.
Outcome read(QByteArrayView bytes, HttpAnswerReader::Limits limits, bool headOnly, qsizetype step, bool close)
{
    HttpAnswerReader reader(limits, headOnly);
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype take = step > 0 ? std::min(step, bytes.size() - at) : bytes.size();
        const State before = reader.state();
        const std::int64_t readBefore = reader.bytesRead();
        reader.feed(bytes.sliced(at, take));
        if (before != State::reading)
            ORU_FUZZ_CHECK(reader.bytesRead() == readBefore && reader.state() == before);
        at += take;
    }
    if (close)
        reader.close();
    ORU_FUZZ_CHECK(reader.state() != State::reading || !close);
    ORU_FUZZ_CHECK(!reader.tooLarge() || reader.state() == State::failed);
    return {reader.state(), reader.tooLarge(), reader.takeAnswer()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const bool headOnly = (control & 0x80) != 0;
    const qsizetype step = (control & 0x3F) + 1;
    // Small limits, so that inputs of a few kilobytes reach them.
    const HttpAnswerReader::Limits limits{512, 1024};

    for (const bool close : {false, true}) {
        const Outcome whole = read(bytes, limits, headOnly, 0, close);
        const Outcome pieces = read(bytes, limits, headOnly, step, close);
        ORU_FUZZ_CHECK(whole.state == pieces.state);
        ORU_FUZZ_CHECK(whole.tooLarge == pieces.tooLarge);
        if (whole.state != State::done)
            continue;
        ORU_FUZZ_CHECK(whole.answer.status == pieces.answer.status);
        ORU_FUZZ_CHECK(whole.answer.headers == pieces.answer.headers);
        ORU_FUZZ_CHECK(whole.answer.body == pieces.answer.body);
        ORU_FUZZ_CHECK(whole.answer.body.size() <= limits.bodyBytes);
        ORU_FUZZ_CHECK(whole.answer.status >= 200 && whole.answer.status <= 999);
        if (headOnly)
            ORU_FUZZ_CHECK(whole.answer.body.isEmpty());
        oru::HttpAnswer answer = whole.answer;
        answer.isJson = oru::saysJson(answer.header("content-type"));
        if (const auto json = answer.decodeJson())
            (void)oru::textOf(*json);
    }

    // Everything after a finished answer is left alone.
    const Outcome first = read(bytes, limits, headOnly, 0, false);
    if (first.state == State::done) {
        const QByteArray more = bytes.toByteArray() + QByteArray("\r\nHTTP/1.1 500 X\r\n\r\ntrailing", 28);
        const Outcome longer = read(more, limits, headOnly, 0, false);
        ORU_FUZZ_CHECK(longer.state == State::done);
        ORU_FUZZ_CHECK(longer.answer.status == first.answer.status);
        ORU_FUZZ_CHECK(longer.answer.headers == first.answer.headers);
        ORU_FUZZ_CHECK(longer.answer.body == first.answer.body);
    }

    // Any text as the body of a JSON answer: decodes or is refused, nested as deep as it likes.
    oru::HttpAnswer json;
    json.isJson = true;
    json.body = bytes.toByteArray();
    (void)json.decodeJson();
    return 0;
}
