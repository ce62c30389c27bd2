/*
 * Checks what the user is told when the server can't be reached, and how a typed address becomes
 * the base of the requests. A transport failure is sorted into a ReachFailure kind by its type and
 * cause, and the kind is turned into a sentence; the tests cover both steps and the client's
 * describe, which joins them. The address tests fix the default scheme and ports and the /v1
 * ending.
 */
#include "client_fixture.h"

namespace oru::test {
namespace {

TEST(Reach, LocalNetworkHintOnlyFromMacOs15)
{
    // The major version decides, even inside other text: "Version 15.2 (Build 24C101)" counts as
    // 15 and "10.15.7" as 10. Text without a number gives no hint.
    const std::pair<const char*, bool> cases[] = {
        {"15.0", true},  {"14.6.1", false}, {"26.1", true}, {"Version 15.2 (Build 24C101)", true},
        {"14", false},   {"", false},       {"macOS", false}, {"10.15.7", false}, {"abc 99. x", true}};
    for (const auto& [version, expected] : cases)
        EXPECT_EQ(macHasLocalNetwork(QString::fromLatin1(version)), expected) << version;
}

TEST(Reach, OneSentencePerKind)
{
    // Kept apart because the longer message must be this sentence with the hint added behind it.
    const char* const shortNothing =
        "Oru got no answer from your Oru Server. Check that this Mac is online. Oru will reconnect on its own.";
    EXPECT_EQ(text(reachReason(ReachFailure::nothingAnswered, false)), shortNothing);
    EXPECT_EQ(text(reachReason(ReachFailure::nothingAnswered, true)),
              std::string(shortNothing) +
                  " At home? Check that Oru is turned on in System Settings, Privacy & Security, Local Network.");
    EXPECT_EQ(text(reachReason(ReachFailure::other)),
              "Your Oru Server didn't finish answering. It may be restarting or busy. Oru will keep trying.");
    EXPECT_EQ(text(reachReason(ReachFailure::pinRejected)),
              "Oru found something at this address, but it isn't your Oru Server. If you replaced or reinstalled "
              "your Mac, set this device up again to trust the new one. Otherwise another device may be using your "
              "server's address. Don't enter your password until you've checked.");
    EXPECT_EQ(text(reachFailureName(ReachFailure::awayOff)), "ReachFailure.awayOff");
}

TEST(Reach, NoLocalNetworkHintOffMacOs)
{
    // The form without a flag leaves the hint to the platform, so the comparison below holds only
    // where the hint doesn't apply.
    ASSERT_FALSE(localNetworkHintApplies());
    EXPECT_EQ(reachReason(ReachFailure::nothingAnswered), reachReason(ReachFailure::nothingAnswered, false));
}

class FailureKinds : public ClientTest {};

TEST_F(FailureKinds, FollowTheTransportsFailure)
{
    using Type = TransportFailure::Type;
    using Cause = TransportFailure::Cause;
    // The type alone is not enough: `unknown` means nothing answered when the cause is a socket
    // error, but `other` when it is a TLS handshake or has no cause.
    const std::tuple<Type, Cause, ReachFailure> cases[] = {
        {Type::connectTimeout, Cause::none, ReachFailure::nothingAnswered},
        {Type::connectionError, Cause::socket, ReachFailure::nothingAnswered},
        {Type::unknown, Cause::socket, ReachFailure::nothingAnswered},
        {Type::unknown, Cause::tlsHandshake, ReachFailure::other}, // no pin rejected lately
        {Type::receiveTimeout, Cause::none, ReachFailure::other},
        {Type::sendTimeout, Cause::none, ReachFailure::other},
        {Type::badCertificate, Cause::none, ReachFailure::other},
        {Type::cancel, Cause::none, ReachFailure::other},
        {Type::unknown, Cause::none, ReachFailure::other},
    };
    for (const auto& [type, cause, kind] : cases) {
        // A fresh failure on each round has no stored kind, so describe has to work it out as
        // failureKind does.
        TransportFailure f;
        f.type = type;
        f.cause = cause;
        EXPECT_EQ(client->failureKind(f), kind) << int(type) << " " << int(cause);
        EXPECT_EQ(client->describe(f), reachReason(kind)) << "worked out when nothing was stored";
    }
    TransportFailure notPaired;
    notPaired.cause = Cause::deviceNotPaired;
    // A kind is stored on purpose: the unpaired device must still get its own sentence instead of
    // the one for `other`.
    notPaired.reach = ReachFailure::other;
    EXPECT_EQ(text(client->describe(notPaired)),
              "This device isn't paired with your Oru. Pair it from a device that is, or at home.");
}

struct BaseCase {
    const char* input;
    const char* normalised;
};

TEST(BaseUrl, IsNormalisedToSchemeHostAndPort)
{
    const BaseCase cases[] = {
        {"127.0.0.1", "http://127.0.0.1:49152"},
        {"  localhost:8080  ", "http://localhost:8080"},
        {"[::1]", "http://[::1]:49152"},
        {"[::1]:9000", "http://[::1]:9000"},
        {"oru.example", "https://oru.example:49443"},
        {"oru.example:7000", "https://oru.example:7000"},
        {"http://10.0.0.5", "http://10.0.0.5:49152"},
        {"https://oru.example/v1/status?x=1#top", "https://oru.example:49443"},
        {"https://[fe80::1]:443/x", "https://[fe80::1]:443"},
        {"http://127.0.0.1:49152/v1", "http://127.0.0.1:49152"},
        {"", ""},
        {"   ", ""},
        {"http://", ""},
    };
    for (const BaseCase& c : cases)
        EXPECT_EQ(text(OruClient::normalizeBaseUrl(QString::fromUtf8(c.input))), c.normalised) << c.input;
}

TEST_F(FailureKinds, TheBaseAddressEndsInV1)
{
    client->setBaseUrl(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(text(client->homeBase()), "http://127.0.0.1:49152");
    EXPECT_EQ(text(client->baseAddress()), "http://127.0.0.1:49152/v1");
    // Clearing the address must leave it empty, not a lone "/v1".
    client->setBaseUrl(QString());
    EXPECT_EQ(text(client->baseAddress()), "");
}

} // namespace
} // namespace oru::test
