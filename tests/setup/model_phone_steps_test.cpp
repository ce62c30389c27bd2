/*
 * Tests the wizard's model and phone steps, and the progress bar and tier cards they use. A
 * SetupScript plays the backend: tests fill in its answers, open the wizard, then move the clock
 * by hand so that polls fall due. hold() keeps a call's answer back until release(), which lets a
 * test place other events between question and answer. Because the clock is the test's own, waits
 * in real time only let queued work run. The last test saves pictures of the steps in light and
 * dark.
 */
#include "app/pairing/pairing_session.h"
#include "app/setup/model_progress.h"
#include "app/setup/pair_panel.h"
#include "app/shell/controls/press.h"
#include "app/shell/look/oru_text.h"
#include "setup/wizard_fixture.h"
#include "support/view_check.h"

#include <QAccessible>
#include <gtest/gtest.h>

namespace {

using namespace oru;
using namespace oru::test;
using namespace std::chrono_literals;

// Small and standard can run here; large is refused and carries its reason. Tests rely on this
// mix, and on small being the first supported tier.
OruModelInfo threeTiers(const QString& active = {})
{
    OruModelInfo m;
    m.activeTier = active;
    m.tiers = {sampleTier("small", "Oru Small", 5.2), sampleTier("standard", "Oru Standard", 9.5),
               sampleTier("large", "Oru Large", 12, false, QStringLiteral("Needs 64 GB of memory."))};
    return m;
}

// --- the download line and bar -----------------------------------------------------------------------------

TEST(ModelProgressText, FractionLineAndSizes)
{
    struct Case {
        const char* name;
        Value status;
        bool done;
        // No value means the share is unknown and the bar is indeterminate; otherwise it runs from
        // 0 to 1.
        std::optional<double> fraction;
        QString line;
    };
    // Counts are in powers of two: 524288000 / 1048576 is 500 MB, and 1610612736 / 1073741824 is
    // 1.5 GB. The unit is picked before rounding, so one byte below 2^30 is 1023.999 MB and reads
    // "1024 MB". A pct of 0 counts as no share, and one above 100 is capped at a full bar.
    const Case cases[] = {
        {"no pct, nothing else", Value::object(), false, std::nullopt, "Downloading Oru Small…"},
        {"pct 0 stays indeterminate", {{"pct", 0}}, false, std::nullopt, "Downloading Oru Small…"},
        {"pct 150 fills the bar", {{"pct", 150}}, false, 1.0, "Downloading Oru Small…"},
        {"pct as text is no share", {{"pct", "40"}}, false, std::nullopt, "Downloading Oru Small…"},
        {"total 0 shows no counts",
         {{"pct", 40}, {"completed", 10}, {"total", 0}},
         false,
         0.4,
         "Downloading Oru Small…"},
        {"missing completed counts as 0", {{"total", 524288000}}, false, std::nullopt, "0 MB of 500 MB"},
        {"GB with one decimal",
         {{"completed", 1610612736LL}, {"total", 4294967296LL}},
         false,
         std::nullopt,
         "1.5 GB of 4.0 GB"},
        {"exactly 2^30 is 1.0 GB, one byte less 1024 MB",
         {{"completed", 1073741823LL}, {"total", 1073741824LL}},
         false,
         std::nullopt,
         "1024 MB of 1.0 GB"},
        {"detail trimmed and joined",
         {{"detail", "  pulling layers "}, {"completed", 0}, {"total", 1048576}},
         false,
         std::nullopt,
         "pulling layers · 0 MB of 1 MB"},
        {"blank detail is left out", {{"detail", "   "}}, false, std::nullopt, "Downloading Oru Small…"},
        {"done wins over everything", {{"pct", 20}, {"detail", "x"}}, true, 1.0, "Oru Small is ready."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelProgress progress;
        progress.set(c.status, c.done, QStringLiteral("Oru Small"));
        EXPECT_EQ(progress.barValue(), c.fraction);
        EXPECT_EQ(progress.line(), c.line);
    }
}

// A download without a share must not look still: its stripe moves while shown, like the kit's loaders.
TEST(ModelProgressBar, AnIndeterminateBarSweepsUnlessMotionIsReduced)
{
    KitWindow win;
    auto* progress = win.put(new ModelProgress);
    progress->set(Value::object(), false, QStringLiteral("Oru Small"));
    win.show();
    EXPECT_TRUE(progress->isSweeping());
    progress->set({{"pct", 40}}, false, QStringLiteral("Oru Small"));
    EXPECT_FALSE(progress->isSweeping()) << "a share is drawn as it is";
    progress->set(Value::object(), false, QStringLiteral("Oru Small"));
    EXPECT_TRUE(progress->isSweeping()) << "the share went: moving again";
    // The setting has to reach a bar that is already on screen, in both directions, without
    // another set().
    win.env->setReduceMotion(true);
    EXPECT_FALSE(progress->isSweeping());
    win.env->setReduceMotion(false);
    EXPECT_TRUE(progress->isSweeping());
    progress->hide();
    EXPECT_FALSE(progress->isSweeping()) << "no ticks while hidden";
    progress->show();
    // The bar is shown again first, so that being done, and not being hidden, is what stops the
    // sweep.
    progress->set(Value::object(), true, QStringLiteral("Oru Small"));
    EXPECT_FALSE(progress->isSweeping()) << "done is a full bar";
}

TEST(ModelProgressBar, TheStripeCrossesTheTrack)
{
    const QRectF track(0, 0, 300, 8);
    struct Case {
        double t;
        QRectF stripe;
    };
    // The rows fit a stripe a third of the track wide, here 100, whose left edge runs from -100 to
    // 300 and which is clipped to the track. At 0.125 it spans -50 to 50, of which 0 to 50 is
    // left.
    const Case cases[] = {
        {0.0, QRectF(0, 0, 0, 8)},    // about to enter at the left
        {0.125, QRectF(0, 0, 50, 8)}, // half in
        {0.25, QRectF(0, 0, 100, 8)},
        {0.5, QRectF(100, 0, 100, 8)}, // the middle third
        {1.0, QRectF()},               // gone at the right
    };
    for (const Case& c : cases) {
        const QRectF at = sweepStripe(c.t, track);
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(at.left(), c.stripe.left(), 0.001);
        EXPECT_NEAR(at.width(), c.stripe.width(), 0.001);
        // QRectF::contains() is false for a rectangle without width, so the rows at 0 and 1 pass
        // through isEmpty().
        EXPECT_TRUE(track.contains(at) || at.isEmpty());
    }
}

TEST(ModelProgressText, TierSizes)
{
    // A whole number of gigabytes is written without a decimal, so 10 gives "10 GB", while 5.2
    // keeps its one place.
    EXPECT_EQ(tierSizeText(5.2), "5.2 GB");
    EXPECT_EQ(tierSizeText(9.5), "9.5 GB");
    EXPECT_EQ(tierSizeText(10), "10 GB");
    EXPECT_EQ(tierSizeText(12), "12 GB");
    EXPECT_EQ(downloadSize(1572864), "2 MB"); // 1.5 MB rounds half away from zero
}

// --- the choice cards --------------------------------------------------------------------------------------

TEST(TierChoiceCard, OnlyASupportedTierTakesATapAndItsLabelSaysWhy)
{
    KitWindow win(false);
    int taps = 0;
    auto* good = new TierChoice(sampleTier("small", "Oru Small", 5.2), true, [&] { ++taps; });
    auto* refused = new TierChoice(
        sampleTier("large", "Oru Large", 12, false, QStringLiteral("Needs 64 GB.")), true, [&] { ++taps; });
    auto* bare = new TierChoice(sampleTier("huge", "Oru Huge", 40, false), false, [&] { ++taps; });
    win.layout->addWidget(good);
    win.layout->addWidget(refused);
    win.layout->addWidget(bare);
    win.show();
    // All three presses are activated directly, without a mouse, so it is the card itself that has
    // to ignore the two unsupported tiers.
    good->press()->activate();
    refused->press()->activate();
    bare->press()->activate();
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(good->label(), "Oru Small, 5.2 GB, recommended. Good for everyday questions.");
    EXPECT_EQ(refused->label(), "Oru Large, 12 GB, recommended. Needs 64 GB.");
    // Without a reason of its own, a refused tier falls back to a general sentence. This card was
    // also made with false as its second argument, and its label leaves out "recommended".
    EXPECT_EQ(bare->label(), "Oru Huge, 40 GB. This Mac can’t run it.");
    EXPECT_FALSE(refused->press()->isEnabled());
}

// Gives null for a null root and also when no panel exists yet, so waiting code tests the result
// before it asks for the form.
PairPanel* panelOf(QWidget* root)
{
    return root ? root->findChild<PairPanel*>() : nullptr;
}

// --- the model step in the wizard --------------------------------------------------------------------------

class ModelStepTest : public WizardTest {
protected:
    // Fill in the script before calling this: entering the step already reads the tiers and the
    // hardware and picks the selected tier from them.
    void enterModel()
    {
        openReady();
        wizard->runAction(wizard->enterModelStep());
        ASSERT_TRUE(reaches(Step::model));
    }
    void advance(std::chrono::milliseconds by) { clock().advance(by); }
    // Runs the event loop for up to 3 seconds of real time until the condition holds. The test's
    // clock stands still meanwhile, so no poll falls due unless advance() is called.
    bool settles(std::function<bool()> done) { return QTest::qWaitFor(done, 3000); }
};

// Reads that keep failing, or a status that never moves, end in the error line with its ways on once the
// download has been silent for its limit; any news starts the wait again.
TEST_F(ModelStepTest, ASilentDownloadEndsInItsErrorLineAndWaysOn)
{
    const struct Case {
        const char* name;
        Value read;
    } cases[] = {
        {"reads that fail", Value::object()},
        {"a status that never moves", Value{{"status", "pulling"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<SetupScript>();
        script->model = threeTiers();
        script->statusAnswers = {c.read};
        script->modelSilence = 20s; // fewer polls to drive; the wizard reads the limit from its timings
        enterModel();
        // Taken from the wizard and not from the 20s above, so the steps below follow the limit
        // that is really in force.
        const auto silence = wizard->backend().timings().setupModelSilence;
        click("Set up Oru Small");
        ASSERT_TRUE(settles([&] { return wizard->modelPollRunning(); }));
        advance(silence / 2);
        // One answer that differs from before, then back to the row's silent one.
        script->statusAnswers = {Value{{"status", "pulling"}, {"pct", 40}}, c.read};
        advance(1s); // news
        // With a limit of 20 s, the news came at 11 s and this ends at 29 s. That is past the
        // limit counted from the start but only 18 s after the news, so no error may show yet.
        advance(silence - 2s);
        EXPECT_FALSE(wizard->state().modelError) << "news started the wait again";
        EXPECT_TRUE(wizard->modelPollRunning());
        // Now 21 s have passed since the news, one more than the limit.
        advance(3s);
        ASSERT_TRUE(settles([&] { return bool(wizard->state().modelError); }));
        EXPECT_FALSE(wizard->modelPollRunning());
        EXPECT_TRUE(button("Try again"));
        EXPECT_TRUE(button("Skip for now"));
        // Each row opens a window of its own, so this one is dropped before the script is
        // replaced.
        win.reset();
    }
}

TEST_F(ModelStepTest, PreselectsASupportedTier)
{
    struct Case {
        const char* name;
        Value recommended;
        QString active;
        QString selected;
    };
    // The active tier is considered only when the recommendation is not text, as with 7 or null. A
    // recommendation that is text but refused or unknown goes straight to the first supported
    // tier: with "large" recommended and "standard" active, "small" is selected.
    const Case cases[] = {
        {"the recommended one", "standard", "small", "standard"},
        {"a recommended tier this Mac can't run: the first supported", "large", "standard", "small"},
        {"not listed and no active: the first supported", "giant", "", "small"},
        {"a recommendation that is no text: the active one", 7, "standard", "standard"},
        {"an active tier that is refused: the first supported", nullptr, "large", "small"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<SetupScript>();
        script->hardware = {{"recommended_tier", c.recommended}};
        script->model = threeTiers(c.active);
        enterModel();
        EXPECT_EQ(wizard->state().selectedTier, c.selected);
        // The button names the selected tier, so state and screen are checked against each other.
        EXPECT_TRUE(button(QStringLiteral("Set up ") + tierName(wizard->state(), c.selected)));
        win.reset();
    }
}

TEST_F(ModelStepTest, TappingATierMovesTheSelectionAndTheButton)
{
    script->model = threeTiers();
    // The spaces around the machine name must be gone in the sentence. The recommended tier is one
    // this Mac cannot run, so small is preselected while the pill still marks large.
    script->hardware = {{"machine", "  Mac mini (M4) "}, {"recommended_tier", "large"}};
    enterModel();
    EXPECT_TRUE(says("Detected Mac mini (M4). We picked the model that runs best on it. You can change this "
                     "any time."));
    EXPECT_TRUE(says("Recommended")); // the refused tier can still be the recommended one
    // A pill: its words on a fill of their own, with room at their sides.
    auto* pill = wizard->findChild<QWidget*>(QStringLiteral("recommended-pill"));
    ASSERT_TRUE(pill);
    auto* words = pill->findChild<OruText*>();
    ASSERT_TRUE(words);
    // At least 12 pixels wider than its words, which leaves room for a margin on both sides.
    EXPECT_GE(pill->width(), words->sizeHint().width() + 12);
    const QImage drawn = pill->grab().toImage();
    EXPECT_EQ(drawn.pixelColor(3, drawn.height() / 2).alpha(), 255) << "the fill shows beside the words";
    auto* standard = shown<Press>(wizard, "Oru Standard, 9.5 GB. Good for everyday questions.");
    ASSERT_TRUE(standard);
    // A screen reader tells which card is chosen, and chooses through the card's press.
    const auto selected = [](Press* card) {
        return QAccessible::queryAccessibleInterface(card)->state().selected;
    };
    EXPECT_FALSE(selected(standard));
    QAccessible::queryAccessibleInterface(standard)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    EXPECT_EQ(wizard->state().selectedTier, "standard");
    // Looked up again by its label, so the check does not depend on the earlier pointer outliving
    // the change of selection.
    standard = shown<Press>(wizard, "Oru Standard, 9.5 GB. Good for everyday questions.");
    EXPECT_TRUE(selected(standard));
    auto* large = shown<Press>(wizard, "Oru Large, 12 GB, recommended. Needs 64 GB of memory.");
    ASSERT_TRUE(large);
    // Activating the refused card must leave the selection where it is; its accessible state also
    // says that it is disabled.
    large->activate();
    EXPECT_EQ(wizard->state().selectedTier, "standard");
    EXPECT_FALSE(selected(large));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(large)->state().disabled);
    click("Set up Oru Standard");
    ASSERT_TRUE(settles([&] { return script->pulled.size() == 1; }));
    // The backend is asked for the tier's id, not for the name shown on the button.
    EXPECT_EQ(script->pulled.front(), "standard");
}

TEST_F(ModelStepTest, WithoutTiersThereIsNoWayOn)
{
    // The script is left as it comes, with no tiers in it. With nothing to choose, all three of
    // the card's buttons stay hidden.
    enterModel();
    EXPECT_TRUE(says("No models are available from the runtime yet."));
    EXPECT_FALSE(wizard->card()->primaryButton()->isVisible());
    EXPECT_FALSE(wizard->card()->secondaryButton()->isVisible());
    EXPECT_FALSE(wizard->card()->linkButton()->isVisible());
}

TEST_F(ModelStepTest, APullThatCompletesAtOnceGoesOnWithoutPolling)
{
    script->model = threeTiers();
    // The answer to the pull itself already says complete, so the wizard goes straight on. The
    // count of 0 below shows that no status was read on the way.
    script->pullAnswer = {{"status", "complete"}, {"pct", 100}};
    enterModel();
    click("Set up Oru Small");
    ASSERT_TRUE(reaches(Step::phone));
    EXPECT_TRUE(wizard->state().modelReady);
    EXPECT_FALSE(wizard->modelPollRunning());
    EXPECT_EQ(script->count("modelPullStatus"), 0);
}

TEST_F(ModelStepTest, APullThatCouldNotStartOffersTryAgainAndAWayOn)
{
    // An empty object and a null answer are both treated as a download that did not start, and
    // both end in the same words.
    for (const Value& answer : {Value::object(), Value(nullptr)}) {
        script = std::make_shared<SetupScript>();
        script->model = threeTiers();
        script->pullAnswer = answer;
        enterModel();
        click("Set up Oru Small");
        ASSERT_TRUE(settles([&] { return bool(button("Try again")); }));
        EXPECT_TRUE(button("Skip for now"));
        EXPECT_FALSE(wizard->modelPollRunning());
        EXPECT_TRUE(says("The download couldn't finish just now. You can try again, or set it up later from "
                         "Models."));
        // The answer is changed before the second try, which now starts polling and clears the
        // earlier error and its button.
        script->pullAnswer = {{"status", "pulling"}, {"pct", 12}};
        click("Try again");
        ASSERT_TRUE(settles([&] { return wizard->modelPollRunning(); }));
        EXPECT_FALSE(wizard->state().modelError);
        EXPECT_FALSE(button("Try again"));
        win.reset();
    }
}

TEST_F(ModelStepTest, ThePollFollowsTheDownloadUntilItFailsOrCompletes)
{
    script->model = threeTiers();
    // The second answer is an error whose text is only blanks. A blank text is not shown; the
    // general sentence checked below takes its place.
    script->statusAnswers = {Value{{"status", "pulling"}, {"pct", 50}, {"detail", "pulling"}},
                             Value{{"status", "error"}, {"error", "  "}}};
    enterModel();
    click("Set up Oru Small");
    ASSERT_TRUE(settles([&] { return wizard->modelPollRunning(); }));
    EXPECT_TRUE(says("Downloading Oru Small…"));
    advance(1s);
    ASSERT_TRUE(settles([&] { return says("pulling"); }));
    advance(1s);
    ASSERT_TRUE(settles([&] { return bool(wizard->state().modelError); }));
    EXPECT_EQ(*wizard->state().modelError, "The download didn't finish. You can try again from Models.");
    EXPECT_FALSE(wizard->modelPollRunning());
    // The number of reads is noted after the failure. Three more seconds would bring further polls
    // if the timer were still running, so the count must not move.
    const int reads = script->count("modelPullStatus");
    advance(3s);
    EXPECT_EQ(script->count("modelPullStatus"), reads);

    // Trying again starts a new poll, and its first answer ends the step.
    script->statusAnswers = {Value{{"status", "complete"}}};
    click("Try again");
    ASSERT_TRUE(settles([&] { return wizard->modelPollRunning(); }));
    advance(1s);
    ASSERT_TRUE(reaches(Step::phone));
    EXPECT_FALSE(wizard->modelPollRunning());
}

// A server slower than the poll: the ticks while a read is out ask nothing more, and the read's answer
// still counts.
TEST_F(ModelStepTest, ASlowStatusReadIsNotAskedAgainWhileItIsOut)
{
    script->model = threeTiers();
    script->statusAnswers = {Value{{"status", "pulling"}, {"pct", 40}, {"detail", "slow"}},
                             Value{{"status", "complete"}}};
    enterModel();
    click("Set up Oru Small");
    ASSERT_TRUE(settles([&] { return wizard->modelPollRunning(); }));
    // A held call is counted when it is asked, so the count reaches 1 while its answer is still
    // out.
    script->hold("modelPullStatus");
    advance(1s);
    ASSERT_EQ(script->count("modelPullStatus"), 1);
    advance(1s);
    advance(1s);
    advance(1s);
    EXPECT_EQ(script->count("modelPullStatus"), 1);
    script->release("modelPullStatus");
    // Showing the detail proves that the late answer was used and not thrown away because of the
    // ticks in between.
    ASSERT_TRUE(settles([&] { return says("slow"); }));
    advance(1s);
    // Reading starts again at the first tick after the answer arrived, and this second answer
    // completes the download.
    EXPECT_EQ(script->count("modelPullStatus"), 2);
    ASSERT_TRUE(reaches(Step::phone));
}

TEST_F(ModelStepTest, TheRestoredWayCanContinueWhileItDownloads)
{
    script->restorePending = true;
    script->model = threeTiers();
    openReady();
    // Set before the step is entered, because the step's text names the old Mac's model.
    wizard->state().oldMacModel = QStringLiteral("Oru Large");
    wizard->runAction(wizard->enterModelStep());
    ASSERT_TRUE(reaches(Step::model));
    EXPECT_TRUE(says("Choose the model for this Mac"));
    EXPECT_TRUE(
        says("Your old Mac ran Oru Large. Pick the model for this Mac; we highlighted the one that fits "
             "it best. Everything else came over already. You can change this any time."));
    click("Set up Oru Small");
    ASSERT_TRUE(settles([&] { return wizard->modelPollRunning(); }));
    EXPECT_FALSE(wizard->pairing()); // no phone on the restored way
    click("Continue while it downloads");
    ASSERT_TRUE(reaches(Step::moved));
    // The download may still be running, but leaving the step ends its poll.
    EXPECT_FALSE(wizard->modelPollRunning());
}

// By keys alone on the restored way: Space on "Set up …" hands the keys to "Continue while it downloads",
// the button that took its place, so the next Space goes on.
TEST_F(ModelStepTest, TheKeysGoOnToTheButtonThatTookTheirPlace)
{
    script->restorePending = true;
    script->model = threeTiers();
    openReady();
    // Keyboard focus needs an active window; without one, focusWidget() would have nothing to
    // report.
    QApplication::setActiveWindow(win->window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(win->window.get()));
    wizard->runAction(wizard->enterModelStep());
    ASSERT_TRUE(reaches(Step::model));
    QPushButton* setUp = button("Set up Oru Small");
    ASSERT_TRUE(setUp);
    setUp->setFocus(Qt::TabFocusReason);
    QTest::keyClick(setUp, Qt::Key_Space);
    ASSERT_TRUE(settles([&] { return wizard->modelPollRunning(); }));
    // The button that was pressed has given way to another, and focus must have moved along
    // without any further key.
    QWidget* keys = QApplication::focusWidget();
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->accessibleName(), "Continue while it downloads");
    QTest::keyClick(keys, Qt::Key_Space);
    EXPECT_TRUE(reaches(Step::moved));
}

// A click on a step's words leaves the keys on the control that had them, never on the box the step
// scrolls in.
TEST_F(ModelStepTest, AClickOnAStepsWordsLeavesTheKeysWhereTheyWere)
{
    struct Case {
        const char* step;
        const char* control;
        bool model; // on to the model step, else the restored way's sign-in
    };
    const Case cases[] = {
        {"Log in", "Password", false},
        {"Choose the model for this Mac", "Set up Oru Small", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        script->restorePending = true;
        script->model = threeTiers();
        openReady();
        QApplication::setActiveWindow(win->window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(win->window.get()));
        if (c.model) {
            wizard->runAction(wizard->enterModelStep());
            ASSERT_TRUE(reaches(Step::model));
        }
        QWidget* control = shown(wizard, QString::fromUtf8(c.control));
        ASSERT_TRUE(control);
        control->setFocus(Qt::TabFocusReason);
        // Makes sure the row is on the step it names before any words are clicked.
        ASSERT_EQ(wizard->card()->panel().title, c.step);
        QStringList clicked;
        for (auto* words : wizard->card()->findChildren<OruText*>()) {
            if (!words->isVisibleTo(wizard) || words->text().isEmpty())
                continue;
            bool inControl = false; // a tier's words are its control's
            // Climbs from the words to the card. A parent that takes focus on click may rightly
            // pull the keys to itself, so words inside such a control are left out.
            for (QWidget* up = words; up != wizard->card(); up = up->parentWidget())
                inControl = inControl || (up->focusPolicy() & Qt::ClickFocus);
            if (inControl)
                continue;
            QTest::mouseClick(words, Qt::LeftButton, {}, words->rect().center());
            clicked << words->text();
            EXPECT_EQ(QApplication::focusWidget(), control)
                << "after a click on '" << words->text().toStdString() << "' the keys are on "
                << (QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName().toStdString()
                                                : "nothing");
        }
        // The title must be among the clicked words; otherwise the filters above could have
        // skipped everything and the loop would have proved nothing.
        EXPECT_TRUE(clicked.contains(QString::fromUtf8(c.step)));
    }
}

// --- the phone step ----------------------------------------------------------------------------------------

OruPairing pairingWith(std::optional<QString> typed, QString code = QStringLiteral("ABCDEF"))
{
    OruPairing p;
    p.id = QStringLiteral("dev-1");
    p.pairingCode = std::move(code);
    p.pairCode = std::move(typed);
    p.pairLink = QStringLiteral("https://oru.example/join#abc");
    return p;
}

class PhoneStepTest : public WizardTest {
protected:
    // As with the model step, answers that matter on entry have to be in the script first, since
    // the step starts pairing by itself.
    void enterPhone()
    {
        openReady();
        wizard->enterPhoneStep();
        ASSERT_TRUE(reaches(Step::phone));
    }
    PairPanel* panel() { return panelOf(wizard); }
};

TEST_F(PhoneStepTest, ThePairingPanelShowsItsThreeForms)
{
    struct Case {
        const char* name;
        std::optional<OruPairing> pairing;
        PairPanel::Form form;
        QString code; // none: no code shown
        bool waitingLine;
    };
    // Only a pairing code of exactly six characters is split: "ABCDEF" becomes "ABC DEF", while
    // seven characters stay together. In the last row the typed code wins over the pairing code
    // that is also present.
    const Case cases[] = {
        {"no pairing yet", std::nullopt, PairPanel::Form::waiting, {}, false},
        {"a six character code is split", pairingWith(std::nullopt), PairPanel::Form::code, "ABC DEF", true},
        {"other lengths unchanged", pairingWith(std::nullopt, QStringLiteral("ABCDEFG")),
         PairPanel::Form::code, "ABCDEFG", true},
        {"a typed code unchanged", pairingWith(QStringLiteral("TIGER-MAPLE-42")), PairPanel::Form::code,
         "TIGER-MAPLE-42", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<SetupScript>();
        script->pairing = c.pairing;
        enterPhone();
        // The request is awaited first. The row without a pairing expects the waiting form, which
        // could otherwise be matched before the panel had asked for anything.
        ASSERT_TRUE(QTest::qWaitFor([&] { return script->count("startPairing") == 1; }, 3000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel() && panel()->form() == c.form; }, 3000));
        EXPECT_EQ(says("Waiting for your phone..."), c.waitingLine);
        if (!c.code.isEmpty()) {
            EXPECT_TRUE(says(c.code));
            // A screen reader reads the name, then the code as drawn.
            QAccessibleInterface* read = nullptr;
            for (QWidget* w : wizard->findChildren<QWidget*>())
                if (w->isVisible() && w->accessibleName() == QLatin1String("Pairing code"))
                    read = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->text(QAccessible::Description), c.code);
        }
        // The form is tested first because the waiting row has no pairing to look into. A typed
        // code does not get this sentence, even though its form is also code.
        EXPECT_EQ(says("Or open Oru on your phone (same Wi-Fi) and enter this pairing code:"),
                  c.form == PairPanel::Form::code && !c.pairing->pairCode);
        EXPECT_TRUE(button("Skip for now"));
        win.reset();
    }
}

TEST_F(PhoneStepTest, APairedPhoneOffersToOpenAndOnboardingFinishesOnce)
{
    script->pairing = pairingWith(QStringLiteral("TIGER-MAPLE-42"));
    script->deviceStatus = QStringLiteral("active");
    script->onboarding = std::nullopt; // unreadable at first
    enterPhone();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel() && panel()->form() == PairPanel::Form::code; }, 3000));
    clock().advance(2s); // the session checks the device
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel()->form() == PairPanel::Form::paired; }, 3000));
    EXPECT_TRUE(says("Your phone is connected. Continue setup there."));
    EXPECT_TRUE(button("Open Oru Server"));
    EXPECT_FALSE(button("Skip for now"));
    EXPECT_TRUE(wizard->state().phonePaired);

    // The onboarding poll ticks every 3 seconds, apart from the session's own check of the device.
    clock().advance(3s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->count("onboardingStatus") >= 1; }, 3000));
    EXPECT_TRUE(wizard->onboardedPollRunning()); // a failed read waits for the next tick
    EXPECT_EQ(script->count("finishSetup"), 0);

    OnboardingStatus done;
    done.onboarded = true;
    script->onboarding = done;
    // Held so that finishing stays under way. The 9 s that follow would be three more polls, and
    // none of them may finish a second time.
    script->hold("finishSetup");
    clock().advance(3s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->count("finishSetup") == 1; }, 3000));
    EXPECT_TRUE(wizard->state().finishing);
    EXPECT_FALSE(wizard->onboardedPollRunning());
    clock().advance(9s);
    EXPECT_EQ(script->count("finishSetup"), 1);
    script->release("finishSetup");
}

// The phone usually finishes the family's setup moments after it joins. "Your phone is connected" still shows
// for a whole poll before the wizard ends, also when the poll's answer was already on its way.
TEST_F(PhoneStepTest, TheConnectedPhoneShowsForAWholePollBeforeTheWizardEnds)
{
    script->pairing = pairingWith(QStringLiteral("TIGER-MAPLE-42"));
    enterPhone();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel() && panel()->form() == PairPanel::Form::code; }, 3000));
    script->hold("onboardingStatus");
    clock().advance(3s); // the first look asks; its answer is on its way
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->count("onboardingStatus") == 1; }, 3000));
    // The phone joins and finishes setup before that answer arrives.
    script->deviceStatus = QStringLiteral("active");
    OnboardingStatus done;
    done.onboarded = true;
    script->onboarding = done;
    clock().advance(1s); // the session's check sees the phone
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel()->form() == PairPanel::Form::paired; }, 3000));
    script->hold("finishSetup");
    script->release("onboardingStatus");
    // Something that must not happen cannot be waited for. A few rounds of the event loop let the
    // answer and its follow-up work run before the count is read.
    for (int i = 0; i < 5; ++i) // the answer and anything it starts run; no time passes
        QCoreApplication::processEvents();
    EXPECT_EQ(script->count("finishSetup"), 0) << "the wizard ended the moment the phone showed";
    EXPECT_TRUE(says("Your phone is connected. Continue setup there."));

    // The first look was at 3 s and the phone showed at 4 s. This ends at 6.9 s, past the 6 s at
    // which a tick on the old rhythm would fall, and the wizard must still be open.
    clock().advance(2900ms);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(script->count("finishSetup"), 0);
    EXPECT_TRUE(says("Your phone is connected. Continue setup there."));
    // At 7 s the connected card has been up for the full 3 seconds, so finishing may begin.
    clock().advance(100ms); // a whole poll after the phone showed
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->count("finishSetup") == 1; }, 3000));
    script->release("finishSetup");
}

// When the wizard is already ending as the phone shows up, its card stays as it was: the dashboard comes
// next, and the connected card would only flash.
TEST_F(PhoneStepTest, APhoneSeenWhileTheWizardEndsDoesNotFlashItsCard)
{
    script->pairing = pairingWith(QStringLiteral("TIGER-MAPLE-42"));
    OnboardingStatus done;
    done.onboarded = true;
    script->onboarding = done;
    enterPhone();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel() && panel()->form() == PairPanel::Form::code; }, 3000));
    script->hold("finishSetup");
    clock().advance(3s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->count("finishSetup") == 1; }, 3000));
    script->deviceStatus = QStringLiteral("active");
    clock().advance(1s);
    // The state already knows about the phone while the panel keeps its code form, so the wait is
    // on the state and not on the screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->state().phonePaired; }, 3000));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(panel()->form(), PairPanel::Form::code);
    EXPECT_FALSE(says("Your phone is connected. Continue setup there."));

    // A refused finish shows the phone as it is now.
    script->finishAnswer = QStringLiteral("Couldn't finish setting up. Try again.");
    script->release("finishSetup");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->state().busy; }, 3000));
    EXPECT_TRUE(says("Your phone is connected. Continue setup there."));
}

TEST_F(PhoneStepTest, AnOnboardingAnswerInFlightDoesNotFinishASecondTime)
{
    OnboardingStatus done;
    done.onboarded = true;
    script->onboarding = done;
    enterPhone();
    script->hold("onboardingStatus");
    clock().advance(3s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->count("onboardingStatus") == 1; }, 3000));
    // The person finishes while the poll's answer is still on its way.
    script->hold("finishSetup");
    wizard->runAction(wizard->finish());
    // Checked without waiting: the call goes out as soon as the action runs, so finishing is
    // already under way when the poll's answer is let go.
    ASSERT_EQ(script->count("finishSetup"), 1);
    script->release("onboardingStatus");
    for (int i = 0; i < 5; ++i) // the poll's answer and anything it starts run; no time passes
        QCoreApplication::processEvents();
    EXPECT_EQ(script->count("onboardingStatus"), 1);
    // The answer says onboarded, which would normally finish the setup, but a finish is already
    // out.
    EXPECT_EQ(script->count("finishSetup"), 1);

    // A refused finish can be asked again.
    script->finishAnswer = QStringLiteral("Couldn't finish setting up. Try again.");
    script->release("finishSetup");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->state().busy; }, 3000));
    EXPECT_FALSE(wizard->state().finishing);
    // Clearing the text makes the backend accept, so the second call is a fresh attempt after the
    // refusal.
    script->finishAnswer.reset();
    wizard->runAction(wizard->finish());
    EXPECT_EQ(script->count("finishSetup"), 2);
}

// A wait that ends because the engine is ending is no failure: the wizard shows no error for it.
TEST_F(PhoneStepTest, ACancelledActionShowsNoError)
{
    enterPhone();
    script->hold("finishSetup");
    wizard->runAction(wizard->finish());
    ASSERT_EQ(script->count("finishSetup"), 1);
    // Ends the held call as cancelled instead of giving it an answer, which is what separates this
    // from a refused finish.
    script->cancel("finishSetup");
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(wizard->state().error);
}

TEST_F(PhoneStepTest, SkipStopsThePoll)
{
    enterPhone();
    // Entering the step starts the poll even without a pairing; skipping has to stop it.
    EXPECT_TRUE(wizard->onboardedPollRunning());
    click("Skip for now");
    ASSERT_TRUE(reaches(Step::done));
    EXPECT_FALSE(wizard->onboardedPollRunning());
}

TEST_F(ModelStepTest, ANewHouseholdCanPairDuringTheDownload)
{
    // The restored way is not set here, so the download screen also offers pairing. Both the tiers
    // and a pairing must be in the script for the panel to appear.
    script->model = threeTiers();
    script->pairing = pairingWith(std::nullopt);
    enterModel();
    click("Set up Oru Small");
    ASSERT_TRUE(settles([&] { return panelOf(wizard) && panelOf(wizard)->isVisible(); }));
    EXPECT_TRUE(
        says("This is a one-time download onto this Mac. Scan the code with your phone to bring it in "
             "while you wait."));
    EXPECT_TRUE(says("ABC DEF"));
}

// --- pictures ----------------------------------------------------------------------------------------------

TEST_F(WizardTest, PicturesOfTheModelAndPhoneSteps)
{
    // script prepares the answers before the window opens, and drive then takes the opened wizard
    // to the state to be pictured.
    struct Shot {
        const char* name;
        std::function<void(SetupScript&)> script;
        std::function<void(SetupWizard&)> drive;
    };
    const auto model = [](SetupWizard& w) { w.runAction(w.enterModelStep()); };
    // The download can only be started from the model step, so this waits for the step before
    // calling startModel().
    const auto pull = [](SetupWizard& w) {
        w.runAction(w.enterModelStep());
        (void)QTest::qWaitFor([&] { return w.state().step == Step::model; }, 3000);
        w.runAction(w.startModel());
    };
    const Shot shots[] = {
        {"model-choose",
         [](SetupScript& s) {
             s.model = threeTiers();
             s.hardware = {{"machine", "Mac mini (M4)"}, {"recommended_tier", "standard"}};
         },
         model},
        {"model-none", [](SetupScript&) {}, model},
        {"model-downloading",
         [](SetupScript& s) {
             s.model = threeTiers();
             s.pullAnswer = {
                 {"status", "pulling"}, {"pct", 40}, {"completed", 1610612736LL}, {"total", 4294967296LL}};
             s.pairing = pairingWith(QStringLiteral("TIGER-MAPLE-42"));
         },
         pull},
        {"model-failed",
         [](SetupScript& s) {
             s.model = threeTiers();
             s.pullAnswer = {{"status", "error"}, {"error", "The disk is full."}};
         },
         pull},
        {"phone-waiting", [](SetupScript&) {}, [](SetupWizard& w) { w.enterPhoneStep(); }},
        {"phone-code", [](SetupScript& s) { s.pairing = pairingWith(QStringLiteral("TIGER-MAPLE-42")); },
         [](SetupWizard& w) { w.enterPhoneStep(); }},
        {"phone-six", [](SetupScript& s) { s.pairing = pairingWith(std::nullopt); },
         [](SetupWizard& w) { w.enterPhoneStep(); }},
    };
    // Seven shots in two colour schemes give fourteen pictures. Each one gets a fresh script and
    // window, so no state carries over from the shot before.
    for (bool dark : {false, true}) {
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.name);
            script = std::make_shared<SetupScript>();
            shot.script(*script);
            openReady(dark);
            shot.drive(*wizard);
            // A picture taken while an action is still running could show a half-finished step, so
            // the wizard has to be idle and the pending events handled first.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->state().busy; }, 3000));
            QCoreApplication::processEvents();
            viewPng(win->window.get(),
                    QStringLiteral("wizard-%1-%2").arg(shot.name, dark ? "dark" : "light"));
            win.reset();
        }
    }
}

} // namespace
