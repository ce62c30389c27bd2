#pragma once

// A plain HTTP client for talking to the stand-in in tests: JSON in, status + JSON out.

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <string>

namespace oru::test {

using Json = nlohmann::ordered_json;

// A member of an answer. A missing one fails the test and reads as null: a const Json's operator[] would
// abort the whole binary instead.
inline const Json& field(const Json& object, const std::string& key)
{
    static const Json missing;
    if (!object.is_object() || !object.contains(key)) {
        ADD_FAILURE() << "no \"" << key << "\" in " << object.dump().substr(0, 400);
        return missing;
    }
    return object[key];
}

struct StandinAnswer {
    int status = 0; // 0 = nothing answered
    std::string body;
    httplib::Headers headers;
    Json json; // the body when it is JSON, else discarded

    std::string header(const std::string& name) const;
    std::string detail() const; // "detail" when it is a text
};

class StandinClient {
public:
    explicit StandinClient(int port);

    StandinAnswer get(const std::string& path, const std::string& token = {});
    StandinAnswer post(const std::string& path, const Json& body = Json::object(),
                       const std::string& token = {});
    StandinAnswer postRaw(const std::string& path, const std::string& body, const std::string& contentType,
                          const std::string& token = {});
    StandinAnswer postForm(const std::string& path, const httplib::MultipartFormDataItems& items,
                           const std::string& token = {});
    StandinAnswer del(const std::string& path, const std::string& token = {});
    StandinAnswer patch(const std::string& path, const Json& body);

    // Seconds to connect and to wait for the answer.
    void setTimeouts(int connectSeconds, int readSeconds);

    // Signs in and gives the token, or an empty text.
    std::string login(const std::string& userId, const std::string& password);

    // Sent as X-Oru-Window when not empty.
    std::string windowPass;

private:
    httplib::Headers headersFor(const std::string& token) const;
    static StandinAnswer answerOf(const httplib::Result& result);

    httplib::Client m_client;
};

} // namespace oru::test
