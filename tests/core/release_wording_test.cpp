/*
 * Runs two functions through tables of cases: one decides whether a release notes address is ours,
 * the other picks the status line for direct connections from four flags and a session count.
 */
#include "app/core/product_settings.h"
#include "app/core/release_wording.h"

#include <gtest/gtest.h>

using namespace oru;

namespace {

TEST(ReleaseNotesLink, AcceptsOnlyHttpsOnOurDomainsAndTheirSubdomains)
{
    const QStringList domains{QStringLiteral("oru.example"), QStringLiteral("oruserver.example")};
    struct Case {
        const char* address;
        bool ours;
    } cases[] = {
        {"https://oru.example/notes/1.4", true},
        {"https://oruserver.example/releases", true},
        {"https://www.oru.example/notes", true},
        {"https://a.b.c.oruserver.example/x", true},
        {"https://ORU.Example/notes", true}, // hosts compare in lower case
        {"https://oru.example:8443/notes", true},
        {"http://oru.example/notes", false}, // plain http
        {"HTTPS://oru.example/notes", true}, // the parser gives schemes in lower case
        {"ftp://oru.example/notes", false},
        {"https://evil-oru.example/notes", false}, // ends with the letters, not with ".domain"
        {"https://myoru.example/notes", false},
        {"https://oru.example.evil.test/notes", false},
        {"https://example/notes", false},
        {"https://user@evil.test/?oru.example", false},
        {"mailto:someone@oru.example", false},
        {"https:///nohost", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isOurReleaseNotesLink(QUrl(QString::fromLatin1(c.address)), domains), c.ours) << c.address;
    }
    // No address and an empty QUrl are both refused, so a caller need not test for them first.
    EXPECT_FALSE(isOurReleaseNotesLink(std::nullopt, domains));
    EXPECT_FALSE(isOurReleaseNotesLink(QUrl(), domains));
}

TEST(ReleaseNotesLink, UsesTheProductSettingsByDefault)
{
    // Left out, the second argument falls back to these domains, which must be bare host names to
    // fit between the scheme and the path.
    for (const QString& domain : settings::kReleaseNotesDomains)
        EXPECT_TRUE(
            isOurReleaseNotesLink(QUrl(QStringLiteral("https://") + domain + QStringLiteral("/notes"))));
    EXPECT_FALSE(isOurReleaseNotesLink(QUrl(QStringLiteral("https://elsewhere.test/notes"))));
}

TEST(DirectStatusLine, WordsEveryStateOfDirectConnections)
{
    struct Case {
        // The flags rank: `enabled` false beats everything, then `available` true, then `offline`,
        // then `awayOff`. So {true, true, true, true, 1} reads as connected although both pauses
        // are set.
        bool enabled, available, awayOff, offline;
        // Counts only when enabled and available: 5 sessions without `available` still give the
        // line about the relay. 0 has its own sentence, 1 the singular, 3 and even -2 the plural.
        qint64 sessions;
        const char* text;
    } cases[] = {
        {false, true, true, true, 3, "Off. Phones use the relay when away from home."},
        {false, false, false, false, 0, "Off. Phones use the relay when away from home."},
        {true, true, false, false, 0,
         "On. No phone is connected directly right now; phones use the relay until one connects."},
        {true, true, true, true, 1, "Connected directly: 1 phone right now."},
        {true, true, false, false, 3, "Connected directly: 3 phones right now."},
        {true, true, false, false, -2, "Connected directly: -2 phones right now."},
        {true, false, true, true, 2, "On. Paused while offline mode is on."}, // offline wins over away off
        {true, false, true, false, 0, "On. Paused while away-from-home access is off."},
        {true, false, false, false, 5, "On. It works once this Mac connects to the secure relay."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(directStatusLineDesktop(c.enabled, c.available, c.awayOff, c.offline, c.sessions),
                  QString::fromUtf8(c.text))
            << c.enabled << c.available << c.awayOff << c.offline << c.sessions;
    }
}

} // namespace
