// The privacy notice gate and its panel, the legal text dialog, the at-a-glance columns and the update's
// agreement.
#include "app/core/desktop_opener.h"
#include "app/core/product_settings.h"
#include "app/markdown/markdown_lite.h"
#include "app/markdown/markdown_text_view.h"
#include "app/setup/at_a_glance.h"
#include "app/setup/legal_text_dialog.h"
#include "app/setup/privacy_notice_gate.h"
#include "app/setup/update_terms_gate.h"
#include "app/shell/controls/press.h"
#include "app/shell/focus/focus_landing.h"
#include "app/shell/glass/glass_modal.h"
#include "app/shell/glass/overlay_layer.h"
#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/oru_text.h"
#include "setup/wizard_fixture.h"
#include "support/fake_xdg_open.h"
#include "support/view_check.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace oru;
using namespace oru::test;

// A status that asks for consent. No accepted version means that nothing was ever accepted, which
// differs from version 0; counting is the server's current setting for usage counts.
OruPrivacyStatus needing(std::optional<qint64> accepted, bool counting = true)
{
    OruPrivacyStatus s;
    s.needsAcceptance = true;
    s.acceptedVersion = accepted;
    s.usageCounting = counting;
    return s;
}

// A gate round a stand-in dashboard, in a themed window.
class GateTest : public ::testing::Test {
protected:
    void open(bool dark = false)
    {
        win = std::make_unique<KitWindow>(dark);
        win->env->setReduceMotion(true);
        win->layout->setContentsMargins(0, 0, 0, 0);
        auto* glass = new FakeDesktopGlass(dark);
        auto* glassLayout = new QVBoxLayout(glass);
        glassLayout->setContentsMargins(0, 0, 0, 0);
        dashboard = new QWidget;
        dashboard->setAccessibleName(QStringLiteral("Dashboard"));
        if (dashboardControls) {
            // As the dashboard: the header's lock first, the page's tab where it starts.
            auto* row = new QHBoxLayout(dashboard);
            for (const QString& name : {QStringLiteral("Lock now"), QStringLiteral("Status")}) {
                auto* control = new QPushButton(name);
                control->setAccessibleName(name);
                // Marks "Status" as the place where the dashboard wants the keys, so a test can
                // tell it from the first control in the row.
                control->setProperty(kInitialFocusProperty, name == QLatin1String("Status"));
                row->addWidget(control);
            }
        }
        auto backend = std::make_unique<FakeSetupBackend>(script);
        // Taken before the backend moves into the gate, after which the test can no longer reach
        // it.
        opener = backend->openerRecord();
        gate = new PrivacyNoticeGate(std::move(backend), dashboard, glass);
        glassLayout->addWidget(gate);
        win->put(glass);
        win->window->resize(620, 720);
        win->show();
    }
    // The panel is made after the status has come back, so panel() may be null for a while after
    // open().
    bool panelShown()
    {
        return QTest::qWaitFor([&] { return gate->panel() && gate->panel()->isVisible(); }, 2000);
    }
    QPushButton* button(const QString& name) { return shown<QPushButton>(gate, name); }

    // Shared with the backend: the test sets the answers here and reads the recorded calls, even
    // after the gate is gone. Tests that open several gates either put in a fresh script or keep
    // this one to carry its state over.
    std::shared_ptr<SetupScript> script = std::make_shared<SetupScript>();
    std::shared_ptr<RecordingOpener> opener;
    std::unique_ptr<KitWindow> win;
    // Turns null by itself when the window takes the gate down.
    QPointer<PrivacyNoticeGate> gate;
    QWidget* dashboard = nullptr;
    bool dashboardControls = false;
};

TEST_F(GateTest, TheDashboardStaysUnlessTheServerAsksForConsent)
{
    struct Case {
        const char* name;
        bool deferred;
        std::optional<OruPrivacyStatus> status;
        // How often the status should be asked for; the test waits for the same number of answers.
        int statusReads;
    };
    OruPrivacyStatus fine;
    fine.needsAcceptance = false;
    const Case cases[] = {
        {"put off for this run", true, needing(std::nullopt), 0},
        {"no status came back", false, std::nullopt, 1},
        {"nothing to accept", false, fine, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<SetupScript>();
        script->deferred = c.deferred;
        script->privacy = c.status;
        // Keeps the answer back, so the count below is checked while the question is still open.
        script->hold("privacyStatus");
        open();
        // The gate asks (or, put off, does not) as it is shown; once the answer has been taken, a panel
        // would have been made.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win->window.get()));
        ASSERT_TRUE(gate->isVisible());
        EXPECT_EQ(script->count("privacyStatus"), c.statusReads);
        script->release("privacyStatus");
        // Without this wait the check for no panel could pass just because the answer had not come
        // yet. Where nothing is asked, the count is 0 at once.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return script->answered("privacyStatus") == c.statusReads; }, 2000));
        EXPECT_FALSE(gate->panel());
        EXPECT_TRUE(dashboard->isVisible());
        // The legal texts are not fetched when there is no notice to show.
        EXPECT_EQ(script->count("legalDocs"), 0);
        win.reset();
    }
}

// An accepted version of 0 is still an accepted version: the headline depends on whether there is
// a value, not on its size.
TEST_F(GateTest, HeadlineFollowsWhetherAnythingWasAcceptedBefore)
{
    EXPECT_EQ(PrivacyNoticePanel::headline(needing(std::nullopt)),
              QStringLiteral("Oru now has a Privacy Policy and Terms of Service"));
    EXPECT_EQ(PrivacyNoticePanel::headline(needing(1)),
              QStringLiteral("Our terms and privacy policy have changed"));
    EXPECT_EQ(PrivacyNoticePanel::headline(needing(0)),
              QStringLiteral("Our terms and privacy policy have changed"));
}

// Goes through one refused and one successful attempt on the same panel. The server says that
// version 2 was accepted and counting is off; the test turns counting on before it agrees.
TEST_F(GateTest, AgreeingSendsTheChoicesAndGivesTheDashboardBack)
{
    script->privacy = needing(2, false);
    open();
    ASSERT_TRUE(panelShown());
    EXPECT_FALSE(dashboard->isVisible());
    EXPECT_TRUE(shownTexts(gate).contains(QStringLiteral("Our terms and privacy policy have changed")));
    QPushButton* agree = gate->findChild<QPushButton*>(QStringLiteral("privacy-notice-agree"));
    ASSERT_TRUE(agree);
    EXPECT_FALSE(agree->isEnabled());
    auto* counting = gate->findChild<QCheckBox*>(QStringLiteral("privacy-counting-box"));
    ASSERT_TRUE(counting);
    EXPECT_FALSE(counting->isChecked()) << "starts as the server says";
    counting->click();
    EXPECT_FALSE(agree->isEnabled()) << "counting is no agreement";
    gate->findChild<QCheckBox*>(QStringLiteral("privacy-agree-box"))->click();
    ASSERT_TRUE(agree->isEnabled());

    // With a text set here the backend refuses the acceptance, and the panel has to show that
    // text.
    script->acceptAnswer = QStringLiteral("Couldn't save your choices. Try again in a moment.");
    agree->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return shownTexts(gate).contains(
                QStringLiteral("Couldn't save your choices. Try again in a moment."));
        },
        2000));
    // After a refusal the panel stays and the button works again, so the user can retry without
    // ticking the boxes anew.
    EXPECT_TRUE(agree->isEnabled());
    EXPECT_TRUE(gate->panel());

    script->acceptAnswer.reset();
    agree->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dashboard->isVisible(); }, 2000));
    // Two, because the refused attempt was sent as well.
    ASSERT_EQ(script->accepted.size(), 2u);
    EXPECT_EQ(script->accepted.back(), std::make_pair(qint64(3), true))
        << "the policy's version, counting as left";
    EXPECT_EQ(script->count("privacyStatus"), 1) << "asked once per gate";
}

// The notice stands where the dashboard stood: the keys there, or nowhere yet (an unlock just replaced the
// view), go to a named control of the notice that no Space changes a setting with; Qt's own Tab chain,
// which a key takes when nothing has the keys, meets no unnamed stop; put off by a key, the dashboard
// takes them where it starts, not on its header's first control.
TEST_F(GateTest, TheNoticeTakesTheKeysAndGivesThemToTheDashboard)
{
    dashboardControls = true;
    for (const bool keysOnDashboard : {true, false}) {
        SCOPED_TRACE(keysOnDashboard ? "keys on the dashboard" : "keys nowhere");
        script = std::make_shared<SetupScript>();
        script->privacy = needing(1);
        // Holds the notice back until the keys are where this round wants them.
        script->hold("privacyStatus");
        open();
        // Focus is given to a widget only in an active window, so the window has to be active
        // before the keys are placed.
        win->window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(win->window.get()));
        auto* tab = shown<QPushButton>(dashboard, QStringLiteral("Status"));
        ASSERT_NE(tab, nullptr);
        if (keysOnDashboard)
            tab->setFocus(Qt::TabFocusReason);
        else if (QWidget* keys = QApplication::focusWidget())
            keys->clearFocus();
        script->release("privacyStatus");
        ASSERT_TRUE(panelShown());

        QWidget* keys = QApplication::focusWidget();
        const auto* box = qobject_cast<QAbstractButton*>(keys);
        // The message names the class of the widget that has the keys, or "nowhere" when there is
        // none.
        ASSERT_TRUE(keys && gate->panel()->isAncestorOf(keys))
            << (keys ? keys->metaObject()->className() : "nowhere");
        const QString name = QAccessible::queryAccessibleInterface(keys)->text(QAccessible::Name);
        EXPECT_FALSE(name.trimmed().isEmpty()) << keys->metaObject()->className();
        // box is null when the keys are on something other than a button, and then there is
        // nothing a Space could tick.
        EXPECT_FALSE(box && box->isCheckable()) << name.toStdString();
        // The focus chain is a ring through the whole window, so the walk starts at the panel and
        // ends when it comes back to it. Only widgets inside the panel that Tab can really stop at
        // are checked: visible, enabled and with a Tab focus policy.
        QWidget* w = gate->panel();
        do {
            w = w->nextInFocusChain();
            if (gate->panel()->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() &&
                w->isEnabled())
                EXPECT_FALSE(QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).isEmpty())
                    << "an unnamed Tab stop: " << w->metaObject()->className();
        } while (w != gate->panel());

        QPushButton* notNow = button(QStringLiteral("Not now"));
        ASSERT_NE(notNow, nullptr);
        // Put off with Space rather than click(), because where the keys land afterwards is the
        // point here.
        notNow->setFocus(Qt::TabFocusReason);
        QTest::keyClick(notNow, Qt::Key_Space);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dashboard->isVisible(); }, 2000));
        // "Status", the marked control, and not "Lock now", which comes first in the row.
        EXPECT_EQ(QApplication::focusWidget(), tab);
        win.reset();
    }
}

// A screen reader ticks a box through its accessible toggle, a keyboard through Space: both must reach the
// form as a pointer click does, or "I agree" never enables.
TEST_F(GateTest, BoxesAnswerAccessibleTogglesAndKeysLikeClicks)
{
    struct Case {
        const char* name;
        // Flips a box once by one means. It is used in both directions, so it must toggle and not
        // just set the tick.
        std::function<void(QCheckBox*)> tick;
    };
    const Case cases[] = {
        {"accessible toggle",
         [](QCheckBox* box) {
             QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
             // A failed assertion leaves only this lambda; the checks on the box after the call
             // then fail too.
             ASSERT_TRUE(face && face->actionInterface());
             face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
         }},
        {"space key",
         [](QCheckBox* box) {
             box->setFocus(Qt::TabFocusReason);
             QTest::keyClick(box, Qt::Key_Space);
         }},
        {"direct toggle", [](QCheckBox* box) { box->toggle(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<SetupScript>();
        // Counting starts off, so the true that is sent at the end can only come from the tick
        // made here.
        script->privacy = needing(2, false);
        open();
        ASSERT_TRUE(panelShown());
        // The Space case sets the focus on the box, which needs an active window.
        QApplication::setActiveWindow(win->window.get());
        auto* agree = gate->findChild<QPushButton*>(QStringLiteral("privacy-notice-agree"));
        auto* box = gate->findChild<QCheckBox*>(QStringLiteral("privacy-agree-box"));
        auto* counting = gate->findChild<QCheckBox*>(QStringLiteral("privacy-counting-box"));
        ASSERT_TRUE(agree && box && counting);
        ASSERT_FALSE(agree->isEnabled());
        c.tick(box);
        EXPECT_TRUE(box->isChecked());
        EXPECT_TRUE(agree->isEnabled());
        // The agreement is ticked, taken back and ticked again, while counting is ticked once. The
        // button has to follow the agreement alone.
        c.tick(counting);
        EXPECT_TRUE(counting->isChecked());
        c.tick(box);
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(agree->isEnabled()) << "taking the tick back disables it again";
        c.tick(box);
        ASSERT_TRUE(agree->isEnabled());
        agree->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dashboard->isVisible(); }, 2000));
        ASSERT_EQ(script->accepted.size(), 1u);
        EXPECT_EQ(script->accepted.back().second, true) << "counting as ticked by the same means";
        win.reset();
    }
}

// The put-off flag lives in the script, which both gates share, so the second gate sees what was
// chosen in the first.
TEST_F(GateTest, NotNowPutsItOffForTheRunAndSendsNothing)
{
    script->privacy = needing(std::nullopt);
    open();
    ASSERT_TRUE(panelShown());
    gate->findChild<QPushButton*>(QStringLiteral("privacy-notice-not-now"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dashboard->isVisible(); }, 2000));
    EXPECT_TRUE(script->deferred);
    EXPECT_EQ(script->count("acceptPrivacy"), 0);

    // A later gate (after a lock, say) does not ask again.
    win.reset();
    open();
    // The gate decides as it is shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win->window.get()));
    ASSERT_TRUE(gate->isVisible());
    // Still the one question of the first gate; the second one added none.
    EXPECT_EQ(script->count("privacyStatus"), 1);
    EXPECT_FALSE(gate->panel());
}

TEST_F(GateTest, RemovedWhileAnAcceptanceRuns)
{
    script->privacy = needing(std::nullopt);
    open();
    ASSERT_TRUE(panelShown());
    gate->findChild<QCheckBox*>(QStringLiteral("privacy-agree-box"))->click();
    // Leaves the acceptance unanswered, so the gate can be taken down while its call is under way.
    script->hold("acceptPrivacy");
    gate->findChild<QPushButton*>(QStringLiteral("privacy-notice-agree"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->count("acceptPrivacy") == 1; }, 2000));
    // While the choices are being sent the notice cannot be put off.
    EXPECT_FALSE(gate->findChild<QPushButton*>(QStringLiteral("privacy-notice-not-now"))->isEnabled());
    // A copy from before the gate goes, to show afterwards that the late answer led to no further
    // call.
    const std::map<QString, int> asked = script->calls;
    win.reset();
    script->release("acceptPrivacy");
    // The answer arrives to nobody: every frame that waited ends, nothing more is asked, and the put-off flag
    // of a gate that is gone stays as it was.
    EXPECT_TRUE(QTest::qWaitFor([&] { return script.use_count() == 1; }, 2000))
        << script.use_count() - 1 << " waits still hold the backend's script";
    EXPECT_EQ(script->calls, asked);
    EXPECT_FALSE(script->deferred);
    ASSERT_EQ(script->accepted.size(), 1u) << "sent once, before the gate went";
}

// The engine ends while the acceptance is on its way: the gate goes first, then the server client cancels the
// call. Nothing of the panel may run after that (the sanitizers watch).
TEST_F(GateTest, AnEngineEndingWhileAnAcceptanceRunsTouchesNothingOfThePanel)
{
    script->privacy = needing(std::nullopt);
    open();
    ASSERT_TRUE(panelShown());
    gate->findChild<QCheckBox*>(QStringLiteral("privacy-agree-box"))->click();
    // The same start as the test above, but here the call ends by being cancelled and not by an
    // answer.
    script->hold("acceptPrivacy");
    gate->findChild<QPushButton*>(QStringLiteral("privacy-notice-agree"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return script->count("acceptPrivacy") == 1; }, 2000));
    win.reset();
    // Ends the waiting call after the panel has been destroyed, so whatever still runs in it must
    // not reach for the panel.
    script->cancel("acceptPrivacy");
    // Gives events that the cancelled call may have posted the chance to run before the test ends.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(script->waiting.empty());
}

// Saves the notice in both appearances, with the details open so that they are in the picture as
// well.
TEST_F(GateTest, Pictures)
{
    for (bool dark : {false, true}) {
        script = std::make_shared<SetupScript>();
        script->privacy = needing(std::nullopt);
        open(dark);
        ASSERT_TRUE(panelShown());
        auto* learnMore = gate->findChild<QPushButton*>(QStringLiteral("privacy-learn-more"));
        learnMore->click();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return learnMore->text() == QStringLiteral("Hide details"); }, 2000));
        viewPng(win->window.get(), QStringLiteral("privacy-notice-%1").arg(dark ? "dark" : "light"));
        win.reset();
    }
}

// Words and links are separate widgets, so nothing but their placement puts them on one line. The
// test works out the baseline of each from its font and position and compares the two.
TEST_F(GateTest, TheAgreementsLinksSitOnTheLineOfItsWords)
{
    script->privacy = needing(std::nullopt);
    open();
    ASSERT_TRUE(panelShown());
    OruText* words = nullptr;
    // The words are found by their exact text, which ends in a no-break space.
    for (OruText* t : gate->findChildren<OruText*>())
        if (t->text() == QStringLiteral("I agree to the\u00A0"))
            words = t;
    ASSERT_NE(words, nullptr);
    auto baselineOfWords = [&] {
        const QFontMetricsF fm(words->style().font());
        // The font's ascent and descent are scaled to fill the line box. With an ascent of 12, a
        // descent of 4 and a line box of 20, the baseline lies 20 * 12 / 16 = 15 below the top.
        const double natural = fm.ascent() + fm.descent();
        return words->mapTo(win->window.get(), QPoint(0, 0)).y() +
               words->lineBoxHeight() * fm.ascent() / natural;
    };
    for (const char* name : {"Terms of Service", "Privacy Policy"}) {
        QPushButton* link = nullptr;
        for (QPushButton* b : gate->findChildren<QPushButton*>())
            if (b->text() == QString::fromUtf8(name))
                link = b;
        ASSERT_NE(link, nullptr) << name;
        const QFontMetricsF fm(link->font());
        // A button centres its label: at a height of 24, with a font height of 16 and an ascent of
        // 12, the baseline lies (24 - 16) / 2 + 12 = 16 below its top.
        const double baseline = link->mapTo(win->window.get(), QPoint(0, 0)).y() +
                                (link->height() - fm.height()) / 2 + fm.ascent();
        // A link that wrapped sits on a later line of the words: on that line's baseline.
        const double wordsTop = words->mapTo(win->window.get(), QPoint(0, 0)).y();
        const double line = std::floor(
            (link->mapTo(win->window.get(), QPoint(0, 0)).y() - wordsTop + words->lineBoxHeight() / 2) /
            words->lineBoxHeight());
        // One pixel is left for rounding, as widgets sit on whole pixels while font metrics are
        // fractions.
        EXPECT_NEAR(baseline, baselineOfWords() + line * words->lineBoxHeight(), 1.0) << name;
    }
}

// --- choices form ------------------------------------------------------------------------------------------

TEST_F(GateTest, LearnMoreShowsTheGlanceColumnsSideBySide)
{
    script->privacy = needing(std::nullopt);
    open();
    ASSERT_TRUE(panelShown());
    QPushButton* more = gate->findChild<QPushButton*>(QStringLiteral("privacy-learn-more"));
    auto* glance = gate->findChild<AtAGlance*>();
    ASSERT_TRUE(more && glance);
    // The columns exist from the start and are hidden; the button shows and hides the same widget,
    // and its own text follows.
    EXPECT_FALSE(glance->isVisible());
    more->click();
    EXPECT_EQ(more->text(), QStringLiteral("Hide details"));
    EXPECT_TRUE(glance->isVisible());
    EXPECT_TRUE(glance->sideBySide());
    more->click();
    EXPECT_EQ(more->text(), QStringLiteral("Learn more"));
    EXPECT_FALSE(glance->isVisible());
}

// --- at a glance and the legal text dialog -----------------------------------------------------------------

TEST(AtAGlance, ColumnsSideBySideOrStackedAndNothingWithoutColumns)
{
    KitWindow win;
    const LegalDocs docs = SetupScript::sampleDocs();
    // The sample terms come without columns, so this one must take up no room at all. The flag
    // asks for columns beside each other, or under each other when false.
    auto* none = win.put(new AtAGlance(docs.terms, true));
    auto* row = win.put(new AtAGlance(docs.privacy, true));
    auto* stack = win.put(new AtAGlance(docs.privacy, false));
    win.show();
    EXPECT_EQ(none->size(), QSize(0, 0));
    const auto* h0 = row->findChild<QWidget*>("glance-heading-0");
    const auto* h1 = row->findChild<QWidget*>("glance-heading-1");
    ASSERT_TRUE(h0 && h1);
    // Both positions are taken relative to the same widget, so the comparison holds wherever that
    // widget sits in the window.
    EXPECT_EQ(h0->mapTo(row, QPoint()).y(), h1->mapTo(row, QPoint()).y()) << "side by side: one row";
    EXPECT_GT(h1->mapTo(row, QPoint()).x(), h0->mapTo(row, QPoint()).x());
    const auto* s0 = stack->findChild<QWidget*>("glance-heading-0");
    const auto* s1 = stack->findChild<QWidget*>("glance-heading-1");
    EXPECT_GT(s1->mapTo(stack, QPoint()).y(), s0->mapTo(stack, QPoint()).y())
        << "stacked: one under the other";
    ASSERT_TRUE(row->findChild<QWidget*>("glance-bullet-0-1"));
    EXPECT_TRUE(shownTexts(row->findChild<QWidget*>("glance-bullet-0-1")).contains("Your models"));
}

TEST(LegalText, ShowsVersionNoteGlanceAndTheBodyWithoutTheGlance)
{
    KitWindow win;
    win.window->resize(800, 800);
    win.show();
    RecordingOpener opener;
    // The glance is there twice, as a section of the Markdown text and as ready columns, so the
    // dialog has something to leave out of the body.
    LegalDoc doc(QStringLiteral("Privacy Policy"), QStringLiteral("3"), QStringLiteral("1 March 2026"),
                 QStringLiteral("Draft for review"),
                 QStringLiteral("## At a glance\n\n### Stays home\n\n- Photos\n\n## Details\n\nPlain words."),
                 {{QStringLiteral("Stays home"), {QStringLiteral("Photos")}}});
    // The dialog is up as soon as the call returns; the task it hands back ends when the dialog
    // closes. It is kept and awaited at the end of the test.
    auto showing = showLegalText(win.window.get(), doc, opener);
    GlassModal* modal = GlassModal::topIn(win.window.get());
    ASSERT_TRUE(modal);
    QWidget* card = modal->content();
    const QStringList texts = shownTexts(card);
    EXPECT_TRUE(texts.contains("Version 3. Effective: 1 March 2026"));
    EXPECT_TRUE(card->findChild<QWidget*>("legal-dialog-status"));
    EXPECT_TRUE(card->findChild<AtAGlance*>());
    auto* body = card->findChild<MarkdownLite*>();
    ASSERT_TRUE(body);
    EXPECT_FALSE(body->source().contains("At a glance")) << "the columns above say it once";
    EXPECT_TRUE(body->source().contains("Plain words."));
    EXPECT_TRUE(body->isVisible());
    EXPECT_GT(body->height(), 20) << "the body gets room in the dialog";
    const auto blocks = body->findChildren<markdown::MarkdownTextView*>();
    // Blocks of an earlier build wait hidden for their deletion; the current ones must show.
    EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(), [](QWidget* b) { return b->isVisible(); }))
        << "drawn after the theme's palette arrived";
    // The window is 800 by 800, so these bounds are the card's own and not the window's.
    EXPECT_LE(card->width(), 640);
    EXPECT_LE(card->height(), 720);
    viewPng(win.window.get(), "legal-text-light");
    auto* close = card->findChild<QWidget*>("legal-dialog-close");
    ASSERT_TRUE(close);
    // Goes through the control's own activation rather than a mouse event.
    static_cast<Press*>(close)->activate();
    EXPECT_TRUE(await(std::move(showing), std::chrono::seconds(2)));
}

// The sample terms carry neither a note nor columns, so the widgets for both must be absent, not
// just empty.
TEST(LegalText, WithoutANoteOrColumnsGoesStraightToTheBody)
{
    KitWindow win(true);
    win.window->resize(800, 800);
    win.show();
    RecordingOpener opener;
    auto showing = showLegalText(win.window.get(), SetupScript::sampleDocs().terms, opener);
    GlassModal* modal = GlassModal::topIn(win.window.get());
    ASSERT_TRUE(modal);
    EXPECT_FALSE(modal->content()->findChild<QWidget*>("legal-dialog-status"));
    EXPECT_FALSE(modal->content()->findChild<AtAGlance*>());
    viewPng(win.window.get(), "legal-text-dark");
    // Closes the dialog from outside instead of by its button; the waiting task has to end just
    // the same.
    modal->dismiss();
    EXPECT_TRUE(await(std::move(showing), std::chrono::seconds(2)));
}

// A long document with a note, in either appearance: every line, the note's too, in the sheet's colours
// (the view check measures their contrast), and the column scrolls with the app's own thin bar, never the
// platform's light one with arrows.
TEST(LegalText, ALongSheetReadsAndScrollsInEitherAppearance)
{
    // Forty paragraphs are more than the card's greatest height holds, so the column has to
    // scroll.
    QString body = QStringLiteral("## Details\n\n");
    for (int i = 0; i < 40; ++i)
        body += QStringLiteral("Plain words about what stays in your home, paragraph %1.\n\n").arg(i + 1);
    const LegalDoc doc(QStringLiteral("Terms of Service"), QStringLiteral("2"), QStringLiteral("1 May 2026"),
                       QStringLiteral("Current version"), body, {});
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        KitWindow win(dark);
        win.window->resize(800, 800);
        win.show();
        RecordingOpener opener;
        auto showing = showLegalText(win.window.get(), doc, opener);
        GlassModal* modal = GlassModal::topIn(win.window.get());
        ASSERT_TRUE(modal);
        QWidget* card = modal->content();
        auto* note = card->findChild<OruText*>("legal-dialog-status");
        ASSERT_TRUE(note);
        EXPECT_EQ(note->text(), QStringLiteral("Current version"));
        // The colour actually in use is compared, as a note left with the palette's default could
        // be hard to read in one of the appearances.
        EXPECT_EQ(note->currentColor(), Look(dark).sub());
        viewPng(win.window.get(), dark ? QStringLiteral("legal-text-long-dark") : "legal-text-long-light");

        auto* scroll = card->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        QScrollBar* bar = scroll->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible()) << "the long column scrolls";
        EXPECT_LE(bar->width(), 10);
        // Every pixel of the bar is the sheet's own ground or the handle on it: in the dark nothing light.
        const QImage drawn = win.window->grab().toImage();
        // The bar's rectangle in window coordinates, the same ones the grabbed picture covers.
        const QRect box(bar->mapTo(win.window.get(), QPoint(0, 0)), bar->size());
        for (int y = box.top(); y <= box.bottom(); y += 2)
            for (int x = box.left(); x <= box.right(); ++x) {
                // The picture is stored in device pixels: at a ratio of 2 the point (700, 100) is
                // read at (1400, 200).
                const QColor c = drawn.pixelColor(QPoint(x, y) * drawn.devicePixelRatio());
                // In the dark a pixel must have a lightness below one half, in the light one half
                // or more; a single wrong pixel ends the test and names its place and colour.
                ASSERT_EQ(c.lightnessF() < 0.5, dark) << x << "," << y << " " << c.name().toStdString();
            }
        modal->dismiss();
        EXPECT_TRUE(await(std::move(showing), std::chrono::seconds(2)));
    }
}

// --- the update's agreement --------------------------------------------------------------------------------

TEST(UpdateTermsGate, TitleCarriesAVersionOfOneOrMore)
{
    const QString base = QStringLiteral("This update comes with a new Privacy Policy and Terms of Service");
    EXPECT_EQ(UpdateTermsGate::title(3), base + QStringLiteral(" (version 3)"));
    // Zero, a negative number and no number at all give the plain title, without a bracket.
    EXPECT_EQ(UpdateTermsGate::title(0), base);
    EXPECT_EQ(UpdateTermsGate::title(-2), base);
    EXPECT_EQ(UpdateTermsGate::title(std::nullopt), base);
}

// The box does not tick itself. A click or a toggle reports the wanted value to the caller, and
// the tick changes when the caller answers with setTicked().
TEST(UpdateTermsGate, TheBoxWaitsForTheCallerAndLinksOpenTheMakersPages)
{
    FakeClock clock; // outlives the window's toast timers
    KitWindow win;
    // Gives the window the layer on which the message about a page that did not open appears.
    OverlayLayer::install(win.window.get(), clock, instantKitTimings());
    RecordingOpener opener;
    std::vector<bool> asked;
    auto* gate = win.put(new UpdateTermsGate(
        false, [&](bool v) { asked.push_back(v); }, 2, opener));
    win.show();
    auto* box = gate->findChild<QCheckBox*>("update-gate-agree");
    ASSERT_TRUE(box);
    box->click();
    EXPECT_EQ(asked, std::vector<bool>{true});
    EXPECT_FALSE(box->isChecked()) << "nothing visible until the caller sets it";
    // Assistive technology's toggle asks the same way, and the caller's own setting asks nothing.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
    ASSERT_TRUE(face && face->actionInterface());
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // True twice, because the box was still unticked the second time: the value asked for is the
    // opposite of what is shown.
    EXPECT_EQ(asked, (std::vector<bool>{true, true}));
    EXPECT_FALSE(box->isChecked());
    gate->setTicked(true);
    EXPECT_TRUE(box->isChecked());
    // Setting the tick from the caller must not ask the caller again, or the two would answer each
    // other.
    EXPECT_EQ(asked.size(), 2u);
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // Now that the box is ticked, a toggle asks for false, and the tick stays until the caller
    // takes it away.
    EXPECT_EQ(asked.back(), false);
    EXPECT_TRUE(box->isChecked());

    gate->findChild<QPushButton*>("update-gate-read-terms")->click();
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].scheme(), QStringLiteral("https"));
    EXPECT_FALSE(shownTexts(win.window.get()).contains("Couldn't open the page."));

    // From here on the opener reports failure, which must lead to the message and leave the tick
    // alone.
    opener.answer = false;
    gate->findChild<QPushButton*>("update-gate-read-privacy")->click();
    EXPECT_TRUE(shownTexts(win.window.get()).contains("Couldn't open the page."));
    EXPECT_TRUE(box->isChecked());
    // A separate opener for the pictures, so they do not add to the record checked above.
    RecordingOpener quiet;
    // In the form theme the updates page gives it.
    saveInBothModes("update-terms-gate", [&](QVBoxLayout* l) {
        auto* themed = new UpdateTermsGate(false, {}, 3, quiet);
        l->addWidget(themed);
        installGlassFormTheme(themed);
    });
}

// The desktop's own opener says whether the page opened: an xdg-open that fails ("no method available") is
// told, one that opens the page is not, once its answer has come.
TEST(UpdateTermsGate, APageTheDesktopCouldNotOpenIsTold)
{
    FakeClock clock; // outlives the windows' toast timers
    const Timings timings;
    struct Case {
        const char* name;
        QByteArray then;
        bool told;
    };
    for (const Case& c :
         {Case{"xdg-open fails", "exit 3", true}, Case{"xdg-open opens it", "exit 0", false}}) {
        SCOPED_TRACE(c.name);
        FakeXdgOpen xdgOpen(c.then);
        // No bus connection exists under this name, so the opener gets one that is not connected
        // and the page goes through xdg-open.
        DesktopOpener desktop(clock, timings, QDBusConnection(QStringLiteral("oru-no-bus")));
        // Stands between the gate and the real opener and counts the answers. The case without a
        // message needs that: checked before the answer has come, it would prove nothing.
        AnswerCounter opener(desktop);
        KitWindow win;
        OverlayLayer::install(win.window.get(), clock, instantKitTimings());
        auto* gate = win.put(new UpdateTermsGate(false, {}, 2, opener));
        win.show();
        auto* link = gate->findChild<QPushButton*>(QStringLiteral("update-gate-read-terms"));
        ASSERT_TRUE(link);
        // The link is opened by keyboard here, while the test above clicks it.
        link->setFocus();
        QTest::keyClick(link, Qt::Key_Space);
        // Waits in real time, since the opener's answer depends on another process; the fake clock
        // is not advanced.
        ASSERT_TRUE(QTest::qWaitFor([&] { return opener.answers == 1; }, 60000));
        // The address arrives as one argument, fully encoded, with nothing added before or after
        // it.
        EXPECT_EQ(xdgOpen.arguments(), QStringList{QUrl(settings::kTermsUrl).toString(QUrl::FullyEncoded)});
        EXPECT_EQ(shownTexts(win.window.get()).contains(QStringLiteral("Couldn't open the page.")), c.told);
    }
}

} // namespace
