/*
 * Checks that the client remembers the first certificate shown at its home address and refuses
 * others there. The first tests drive CertificatePin directly with two generated certificates; the
 * later ones send logins over TLS through a relay whose target changes while the client's address
 * stays the same. A fake clock, shared by the pin and the client, makes the rejection time and the
 * time-outs exact. The servers count requests, which shows whether a refusal came before anything
 * was sent.
 */
#include "client_fixture.h"
#include "tcp_relay.h"

#include <QFile>
#include <QSslConfiguration>
#include <QTemporaryDir>

namespace oru::test {
namespace {

// Reads the PEM file back as a Qt certificate. A file that can't be opened is recorded as a test
// failure, but the function still returns, with a null certificate.
QSslCertificate loadCert(const SelfSignedCertificate& made)
{
    QFile file(QString::fromStdString(made.files.certPath));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QSslCertificate(&file, QSsl::Pem);
}

// Two throw-away certificates for 127.0.0.1, made fresh for each test.
class PinCerts : public ::testing::Test {
protected:
    // Must stay declared above the certificates: members are initialised in declaration order, and
    // both certificates need its path.
    QTemporaryDir dir;
    SelfSignedCertificate first = makeSelfSignedCertificate(dir.path());
    SelfSignedCertificate second = makeSelfSignedCertificate(dir.path());
    FakeClock clock;
};

TEST_F(PinCerts, FirstCertificateOfTheHomeAddressIsPinnedAndOnlyItIsAcceptedLater)
{
    CertificatePin pin(clock);
    pin.setHomeBase(QStringLiteral("https://127.0.0.1:49443"));
    const QSslCertificate a = loadCert(first), b = loadCert(second);

    // This call does the pinning: with a home address set and nothing pinned yet, accepting the
    // certificate also stores its fingerprint.
    EXPECT_TRUE(pin.acceptsUnverified(a, QStringLiteral("127.0.0.1"), 49443));
    EXPECT_EQ(pin.pinnedFingerprint(), QString::fromStdString(first.sha256Hex));
    EXPECT_TRUE(pin.validate(a, QStringLiteral("127.0.0.1"), 49443));
    EXPECT_FALSE(pin.pinRejectedAt());

    EXPECT_FALSE(pin.acceptsUnverified(b, QStringLiteral("127.0.0.1"), 49443));
    // The clock has not moved, so the refusal must carry exactly the present time.
    EXPECT_EQ(pin.pinRejectedAt(), clock.now());
    EXPECT_EQ(pin.pinnedFingerprint(), QString::fromStdString(first.sha256Hex)) << "a refusal never re-pins";
}

TEST_F(PinCerts, OtherAddressesAreNeverPinned)
{
    CertificatePin pin(clock);
    pin.setHomeBase(QStringLiteral("https://127.0.0.1:49443"));
    const QSslCertificate a = loadCert(first);
    struct Address {
        const char* host;
        int port;
    };
    // Exact host text and port: "localhost" is not "127.0.0.1".
    for (const Address other : {Address{"127.0.0.1", 49444}, Address{"localhost", 49443}}) {
        EXPECT_FALSE(pin.acceptsUnverified(a, QString::fromLatin1(other.host), other.port)) << other.host;
        // The two questions differ for a foreign address: acceptsUnverified won't excuse a
        // certificate that failed verification, while validate raises no objection because the pin
        // covers the home address alone.
        EXPECT_TRUE(pin.validate(a, QString::fromLatin1(other.host), other.port)) << other.host;
    }
    EXPECT_FALSE(pin.pinnedFingerprint());
    EXPECT_TRUE(pin.validate(std::nullopt, QStringLiteral("127.0.0.1"), 49443)) << "plain HTTP has no certificate";
    EXPECT_FALSE(pin.pinnedFingerprint());
}

TEST_F(PinCerts, FingerprintComparisonLowersThePin)
{
    const QByteArray der = loadCert(first).toDer();
    // The pin is given in capitals here and must still match the hash of the DER bytes.
    EXPECT_TRUE(CertificatePin::fingerprintMatches(der, QString::fromStdString(first.sha256Hex).toUpper()));
    EXPECT_FALSE(CertificatePin::fingerprintMatches(der, QString::fromStdString(second.sha256Hex)));
}

// The client over TLS, through a relay so the server behind the home address can be swapped.
class PinnedClient : public PinCerts {
protected:
    // The base URL names the relay's port, not a server's. The pin therefore sees one unchanged
    // home address while setTarget swaps the server behind it.
    PinnedClient()
    {
        client = std::make_unique<OruClient>([] { return std::optional<QString>(QStringLiteral("tok")); }, clock,
                                             timings);
        client->setBaseUrl(QStringLiteral("https://127.0.0.1:%1").arg(relay.port()));
    }
    // Ends the client while the relay, the timings and the clock it was built with still exist.
    ~PinnedClient() override { client.reset(); }

    // Sends one login and waits for its outcome. The path has no /v1 because the client's base
    // address adds it. If the task yields nothing, the test is marked failed and an empty result
    // comes back, so callers check `answer` or `failure` before going on.
    HttpResult login()
    {
        auto task = client->send(HttpRequest::post(QStringLiteral("/auth/login"), Value{{"password", "secret"}}));
        auto result = oru::test::await(std::move(task));
        EXPECT_TRUE(result);
        return result ? *result : HttpResult{};
    }

    Timings timings;
    TcpRelay relay;
    std::unique_ptr<OruClient> client;
};

TEST_F(PinnedClient, ASwappedCertificateNeverSeesTheRequest)
{
    ScriptedHttpServer home(&first.files);
    home.on("POST", "/v1/auth/login", ScriptedAnswer::json(200, R"({"token":"t"})"));
    relay.setTarget(home.port());
    ASSERT_TRUE(login().answer);
    EXPECT_EQ(client->pin().pinnedFingerprint(), QString::fromStdString(first.sha256Hex));
    ASSERT_TRUE(login().answer) << "the pinned certificate is accepted again";

    ScriptedHttpServer impostor(&second.files);
    // For the client nothing has changed but the certificate: host and port are still the relay's.
    relay.setTarget(impostor.port());
    const HttpResult refused = login();
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(impostor.requestCount(), 0u) << "no request byte may reach a wrong certificate";
    EXPECT_EQ(client->pin().pinRejectedAt(), clock.now());
    EXPECT_EQ(client->describe(*refused.failure), reachReason(ReachFailure::pinRejected));

    // The wording follows the rejection for 5 s only.
    clock.advance(std::chrono::milliseconds(4900));
    EXPECT_EQ(client->failureKind(*refused.failure), ReachFailure::pinRejected);
    // 4900 + 100 ms is exactly 5 s after the refusal, and that moment already counts as too late.
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(client->failureKind(*refused.failure), ReachFailure::other);
}

TEST_F(PinnedClient, ATrustedButDifferentCertificateIsRefusedBeforeTheRequestGoesOut)
{
    // The impostor's certificate is one the platform trusts: only the check at session set-up stops it.
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    // A self-signed certificate is its own issuer, so listing it as a CA lets its chain verify.
    trusting.addCaCertificate(loadCert(second));
    // Set before the first login, so both the home server and the impostor are met with this
    // trust.
    client->transport().setSslConfiguration(trusting);

    ScriptedHttpServer home(&first.files);
    relay.setTarget(home.port());
    ASSERT_TRUE(login().answer);
    EXPECT_EQ(client->pin().pinnedFingerprint(), QString::fromStdString(first.sha256Hex));

    ScriptedHttpServer impostor(&second.files);
    relay.setTarget(impostor.port());
    const HttpResult refused = login();
    ASSERT_TRUE(refused.failure);
    // The text tells this refusal apart from one made during the handshake.
    EXPECT_EQ(text(refused.failure->what), "certificate refused when the session was set up");
    EXPECT_EQ(impostor.requestCount(), 0u);
    EXPECT_EQ(client->describe(*refused.failure), reachReason(ReachFailure::pinRejected));
}

TEST_F(PinnedClient, PlainHttpSeesNoCertificateAndPinsNothing)
{
    ScriptedHttpServer plain;
    // Replaces the https address of the relay, which plays no part in this test.
    client->setBaseUrl(plain.baseUrl());
    const HttpResult result = login();
    ASSERT_TRUE(result.answer);
    EXPECT_FALSE(client->pin().pinnedFingerprint());
}

TEST_F(PinnedClient, ASilentTlsPeerIsNothingAnsweredAfterTheConnectTimeOut)
{
    // The relay accepts and never speaks: the handshake cannot finish.
    auto task = client->onboardingStatus();
    // The clock is moved by hand, so the test first waits until the connection is accepted and the
    // transport reports that it is connecting. Advancing earlier could spend the time before the
    // attempt had begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.accepted() > 0; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client->transport().phases().contains(ServerTransport::Phase::connecting); }, 10000));
    // One millisecond short of the limit the attempt must still be running; the last millisecond
    // ends it.
    clock.advance(timings.connectTimeout - std::chrono::milliseconds(1));
    EXPECT_EQ(client->transport().phases().size(), 1);
    clock.advance(std::chrono::milliseconds(1));
    const auto error = thrownBy<OruConnectionError>(std::move(task));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), reachReason(ReachFailure::nothingAnswered, false));
}

} // namespace
} // namespace oru::test
