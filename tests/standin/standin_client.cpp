/*
 * Sends HTTP requests to a server on the loopback address and turns each outcome into a plain
 * StandinAnswer. Every request takes its credentials from headersFor() and passes its result
 * through answerOf(), so a failed connection and an error status reach the caller in the same
 * form. login() returns the token without storing it; the caller passes it to later calls.
 * windowPass, in contrast, is sent with each request once it is set.
 */
#include "standin_client.h"

namespace oru::test {

std::string StandinAnswer::header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        // Header names ignore case. The sizes are compared first because std::equal() reads as
        // many characters from name as key has.
        if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                return std::tolower(a) == std::tolower(b);
            }))
            return value;
    }
    return {};
}

std::string StandinAnswer::detail() const
{
    // The order matters: contains() guards the lookup, which must not be made on a const object
    // without the key.
    if (json.is_object() && json.contains("detail") && json["detail"].is_string())
        return json["detail"].get<std::string>();
    return {};
}

StandinClient::StandinClient(int port) : m_client("127.0.0.1", port)
{
    m_client.set_connection_timeout(3);
    m_client.set_read_timeout(30);
}

void StandinClient::setTimeouts(int connectSeconds, int readSeconds)
{
    m_client.set_connection_timeout(connectSeconds);
    m_client.set_read_timeout(readSeconds);
}

httplib::Headers StandinClient::headersFor(const std::string& token) const
{
    httplib::Headers headers;
    // An empty token leaves the header out altogether, so the request is signed out and not sent
    // with a blank token.
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    if (!windowPass.empty())
        headers.emplace("X-Oru-Window", windowPass);
    return headers;
}

StandinAnswer StandinClient::answerOf(const httplib::Result& result)
{
    StandinAnswer answer;
    // Without a response the answer keeps its defaults, which the tests see as status 0.
    if (!result)
        return answer;
    answer.status = result->status;
    answer.body = result->body;
    answer.headers = result->headers;
    // With exceptions off, a body that isn't JSON gives a discarded value, and the raw text stays
    // in body.
    answer.json = Json::parse(result->body, nullptr, false);
    return answer;
}

StandinAnswer StandinClient::get(const std::string& path, const std::string& token)
{
    return answerOf(m_client.Get(path.c_str(), headersFor(token)));
}

StandinAnswer StandinClient::post(const std::string& path, const Json& body, const std::string& token)
{
    return postRaw(path, body.dump(), "application/json", token);
}

StandinAnswer StandinClient::postRaw(const std::string& path, const std::string& body,
                                     const std::string& contentType, const std::string& token)
{
    return answerOf(m_client.Post(path.c_str(), headersFor(token), body, contentType.c_str()));
}

StandinAnswer StandinClient::postForm(const std::string& path, const httplib::MultipartFormDataItems& items,
                                      const std::string& token)
{
    // Given form items, httplib builds the multipart body and sets the content type with its
    // boundary.
    return answerOf(m_client.Post(path.c_str(), headersFor(token), items));
}

StandinAnswer StandinClient::del(const std::string& path, const std::string& token)
{
    return answerOf(m_client.Delete(path.c_str(), headersFor(token)));
}

StandinAnswer StandinClient::patch(const std::string& path, const Json& body)
{
    // Takes no token, so the window pass is the only credential it can carry.
    return answerOf(m_client.Patch(path.c_str(), headersFor({}), body.dump(), "application/json"));
}

std::string StandinClient::login(const std::string& userId, const std::string& password)
{
    const auto answer = post("/v1/auth/login", Json{{"user_id", userId}, {"password", password}});
    // Any other outcome gives an empty string, which callers can test for.
    if (answer.status == 200 && answer.json.is_object() && answer.json["token"].is_string())
        return answer.json["token"].get<std::string>();
    return {};
}

} // namespace oru::test
