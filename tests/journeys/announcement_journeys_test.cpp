// What appears in answer to a person's action is heard, on the session's accessibility bus, as a screen
// reader hears it: not only drawn, nor only told to Qt.
#include "journey_fixture.h"
#include "screen_reader.h"

#include <QFileInfo>
#include <QGuiApplication>

namespace oru::test {
namespace {

class AnnouncementJourney : public JourneyTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X server of our own (Xvfb, dbus-daemon: scripts/setup.sh)";
        if (!QFileInfo::exists(QString::fromLatin1(kAccessibilityBusLauncher)))
            GTEST_SKIP() << "no accessibility bus (at-spi2-core: scripts/setup.sh)";
    }
    void listening() { ASSERT_TRUE(reader.listen()) << reader.why().toStdString(); }
    std::string told() const { return reader.told().join(QStringLiteral("\n")).toStdString(); }

    ScreenReader reader;
};

// Restored on this Mac, "Log in" with nobody chosen: the line under the form is heard as an alert, and the
// password field carries it as its description for whoever goes back to it.
TEST_F(AnnouncementJourney, ChooseWhoIsSigningInIsHeard)
{
    startApp(QStringLiteral("restore-pending"));
    ASSERT_TRUE(waitShows(QStringLiteral("Your household is back on this Mac"), nullptr, 60000))
        << shownTexts().join(QStringLiteral(" | ")).toStdString();
    listening();
    ASSERT_TRUE(click(QStringLiteral("Log in")));
    const QString said = QStringLiteral("Choose who is signing in.");
    ASSERT_TRUE(waitShows(said)) << "nobody was chosen for this journey: "
                                 << shownTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(waitFor([&] { return reader.alerted(said); }, 10000)) << told();
    EXPECT_TRUE(waitFor([&] { return reader.described(QStringLiteral("Password"), said); }, 10000)) << told();
}

// The phone types the code it was shown: "Phone connected…" is heard as an alert.
TEST_F(AnnouncementJourney, PhoneConnectedIsHeard)
{
    startApp(QStringLiteral("household"));
    signIn();
    ASSERT_TRUE(click(QStringLiteral("Connect a phone")));
    QString code;
    ASSERT_TRUE(waitFor([&] {
        QWidget* label = find(QStringLiteral("Code to type"), false);
        code = label ? label->accessibleDescription() : QString();
        return !code.isEmpty();
    })) << "no code to type came";
    secrets.insert(code);
    listening();
    ASSERT_TRUE(control("POST", "/_standin/phone/join", Value{{"code", code.toStdString()}}))
        << "no phone was waiting for the code";
    const QString said = QStringLiteral("Phone connected. Sign in there to finish.");
    EXPECT_TRUE(waitFor([&] { return reader.alerted(said); }, 10000)) << told();
    expectNothingSecretLeaked();
}

} // namespace
} // namespace oru::test
