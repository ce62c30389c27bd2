/*
 * Checks the plain functions behind the setup wizard without opening a window. A test fills in a
 * WizardState, lets wizardFlow turn it into a list of steps, and asks stepIndex where the current
 * step lies in that list. The account form, the hardware note and the model name are checked
 * through functions that take their input as arguments and return a value, so the tests share no
 * state and can run in any order.
 */
#include "app/setup/wizard_state.h"

#include <gtest/gtest.h>

namespace {

using oru::Step;
using oru::WizardState;

TEST(WizardFlow, StepListsAndTheCurrentDotOfEachWay)
{
    struct Case {
        const char* name;
        bool restored;
        bool needsModel;
        Step step;
        bool recovery;
        size_t count;
        // Counted from zero. It is -1 when the step isn't in the list, as for the model step of a
        // restored household that needs no model.
        int current;
    };
    const Case cases[] = {
        {"new household before the account", false, false, Step::welcome, false, 6, 0},
        {"new household on the account", false, false, Step::account, false, 6, 2},
        {"new household once the key exists", false, false, Step::recovery, true, 7, 3},
        {"new household done", false, false, Step::done, true, 7, 6},
        {"resumed setup on the phone", false, false, Step::phone, false, 6, 4},
        {"restore way", false, false, Step::restore, false, 3, 1},
        {"restoring", false, false, Step::restoring, false, 3, 2},
        {"restored without the model", true, false, Step::login, false, 2, 0},
        {"restored with the model", true, true, Step::model, false, 3, 1},
        {"restored moved", true, true, Step::moved, false, 3, 2},
        {"a step outside the way", true, false, Step::model, false, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WizardState s;
        s.restored = c.restored;
        s.restoredNeedsModel = c.needsModel;
        s.step = c.step;
        // An error with no code is enough to bring in the recovery step. The list grows from 6 to
        // 7, and the steps after the account move up by one: phone is at 4 without it, done at 6
        // with it.
        if (c.recovery)
            s.recoveryError = QStringLiteral("no key");
        const auto flow = oru::wizardFlow(s);
        EXPECT_EQ(flow.size(), c.count);
        EXPECT_EQ(oru::stepIndex(flow, c.step), c.current);
    }
}

// Compares the whole list in order, where the table above sees only its length and one position.
// Here a recovery code, not an error, brings the step in.
TEST(WizardFlow, TheRecoveryStepJoinsTheNewHouseholdRightAfterTheAccount)
{
    WizardState s;
    s.recoveryCode = QStringLiteral("ORU-1");
    const std::vector<Step> expected{Step::welcome, Step::privacy, Step::account, Step::recovery,
                                     Step::model,   Step::phone,   Step::done};
    EXPECT_EQ(oru::wizardFlow(s), expected);
}

TEST(AccountChecks, RunInTheOrderNameLengthMatch)
{
    struct Case {
        QString name, password, confirm;
        // Empty when the three fields are accepted.
        std::optional<QString> problem;
    };
    const QString noName = QStringLiteral("Enter your name.");
    const QString tooShort = QStringLiteral("Use a password of at least 8 characters.");
    const QString mismatch = QStringLiteral("Those passwords don't match.");
    // The first check that fails decides the message. The first row breaks all three rules and
    // still gets the name message; "seven77" has seven characters and a different confirmation,
    // and is told about the length.
    const Case cases[] = {
        {"", "short", "other", noName},
        {"   ", "long enough", "long enough", noName},
        {"Ada", "seven77", "different", tooShort},
        {"Ada", "", "", tooShort},
        {"Ada", "long enough", "long enougH", mismatch},
        {"Ada", "        ", "        ", std::nullopt}, // eight spaces pass: passwords are never trimmed
        {"Ada", "long enough", "long enough", std::nullopt},
        // Seven characters but eight UTF-16 code units: the emoji counts twice.
        {"Ada", QString::fromUtf8("abcdef\xF0\x9F\x98\x80"), QString::fromUtf8("abcdef\xF0\x9F\x98\x80"),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + "/" + c.password.toStdString());
        EXPECT_EQ(oru::accountProblem(c.name, c.password, c.confirm), c.problem);
    }
}

// Input of the wrong shape gives an empty list, not a failure. Inside a proper list, the number 3
// and the blank texts are dropped, while a kept text retains its outer spaces.
TEST(RequirementsNote, KeepsOnlyNonBlankTextsUntrimmed)
{
    struct Case {
        const char* name;
        oru::Value hardware;
        QStringList problems;
    };
    const Case cases[] = {
        {"no requirements", oru::Value::object(), {}},
        {"requirements not a map", {{"requirements", "slow"}}, {}},
        {"problems not a list", {{"requirements", {{"problems", "slow"}}}}, {}},
        {"only blank problems", {{"requirements", {{"problems", {"", "   "}}}}}, {}},
        {"mixed",
         {{"requirements", {{"problems", {" Too little memory ", 3, "", "Old macOS"}}}}},
         {QStringLiteral(" Too little memory "), QStringLiteral("Old macOS")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(oru::requirementProblems(c.hardware), c.problems);
    }
}

TEST(TierName, NamesTheListedTierOrSaysYourModel)
{
    WizardState s;
    EXPECT_EQ(oru::tierName(s, "mid"), QStringLiteral("your model"));
    oru::OruModelInfo info;
    oru::OruModelTier tier;
    tier.tier = QStringLiteral("mid");
    tier.displayName = QStringLiteral("Oru Medium");
    info.tiers = {tier};
    s.modelInfo = info;
    EXPECT_EQ(oru::tierName(s, "mid"), QStringLiteral("Oru Medium"));
    // Model info is present now, but lists no "big" tier, so the wording is the same as with no
    // info at all.
    EXPECT_EQ(oru::tierName(s, "big"), QStringLiteral("your model"));
}

} // namespace
