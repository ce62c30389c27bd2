// A screen reader's way through pairing a phone: the admin opens Connect a phone, hears the code from the
// accessibility tree, and the phone types it; only accessible actions, found by role and name in the tree.
#include "app/core/bridge/routes.h"
#include "app/core/bridge/shell_bridge.h"
#include "host/shell_host.h"
#include "journey_fixture.h"

#include <QAccessible>
#include <QRegularExpression>

namespace oru::test {
namespace {

// The first shown object of the accessible tree under `face`, depth first in reading order, that has `role`
// and is named `name`.
QAccessibleInterface* inTree(QAccessibleInterface* face, QAccessible::Role role, const QString& name,
                             int depth = 0)
{
    if (!face || !face->isValid() || depth > 64 || face->state().invisible || face->state().offscreen)
        return nullptr;
    if (face->role() == role && face->text(QAccessible::Name) == name)
        return face;
    for (int i = 0; i < face->childCount(); ++i)
        if (QAccessibleInterface* found = inTree(face->child(i), role, name, depth + 1))
            return found;
    return nullptr;
}

class PairingJourney : public JourneyTest {
protected:
    QAccessibleInterface* heard(QAccessible::Role role, const QString& name) const
    {
        for (QWidget* window : windows())
            if (QAccessibleInterface* found =
                    inTree(QAccessible::queryAccessibleInterface(window), role, name))
                return found;
        return nullptr;
    }
    // Runs the press action of the button the tree names `name`, once it is there.
    bool press(const QString& name)
    {
        QAccessibleInterface* button = nullptr;
        if (!waitFor([&] { return (button = heard(QAccessible::Button, name)) != nullptr; }))
            return false;
        QAccessibleActionInterface* actions = button->actionInterface();
        if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
            return false;
        actions->doAction(QAccessibleActionInterface::pressAction());
        return true;
    }
};

TEST_F(PairingJourney, AScreenReaderReadsTheCodeAndThePhoneJoinsWithIt)
{
    reach = Reach::assistive;
    journey = QStringLiteral("pair-assistive");
    startApp(QStringLiteral("household"));
    signIn();
    ASSERT_TRUE(press(QStringLiteral("Connect a phone")));

    // The code as a screen reader says it: the label's name, then the digits as drawn.
    QString code;
    ASSERT_TRUE(waitFor([&] {
        QAccessibleInterface* label = heard(QAccessible::StaticText, QStringLiteral("Code to type"));
        code = label ? label->text(QAccessible::Description) : QString();
        return !code.isEmpty();
    })) << "the code to type is not on the accessibility bus";
    secrets.insert(code);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{8}$")).match(code).hasMatch())
        << "the code reads as something else than eight digits";
    shoot(QStringLiteral("code"));

    // The phone types what was read out.
    ASSERT_TRUE(control("POST", "/_standin/phone/join", Value{{"code", code.toStdString()}}))
        << "no phone was waiting for the code read out";
    ASSERT_TRUE(waitFor([&] {
        return heard(QAccessible::AlertMessage, QStringLiteral("Phone connected. Sign in there to finish."));
    })) << "the page never said the phone joined";
    shoot(QStringLiteral("joined"));

    ASSERT_TRUE(press(QStringLiteral("Done")));
    EXPECT_TRUE(waitFor([&] { return bridge().routes().route() == QLatin1String("Status"); }));
    expectNothingSecretLeaked();
}

} // namespace
} // namespace oru::test
