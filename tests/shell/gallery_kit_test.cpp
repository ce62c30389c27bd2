// Pictures of the shell kit and the dashboard parts, light and dark, under <build>/screenshots.
#include "app/shell/cards/away_row.h"
#include "app/shell/cards/stat_row.h"
#include "app/shell/cards/status_card.h"
#include "app/shell/cards/today_card.h"
#include "app/shell/cards/update_card.h"
#include "app/shell/controls/accent_button.h"
#include "app/shell/controls/big_button.h"
#include "app/shell/controls/oru_switch.h"
#include "app/shell/controls/soft_button.h"
#include "app/shell/controls/thin_progress.h"
#include "app/shell/glass/glass_dialog.h"
#include "app/shell/glass/glass_modal.h"
#include "app/shell/glass/overlay_layer.h"
#include "app/shell/glass/shell_toast.h"
#include "app/shell/look/app_icon.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/rows/nav_row.h"
#include "app/shell/rows/settings_rows.h"
#include "app/shell/rows/sub_page_header.h"
#include "shell/gallery_support.h"
#include "support/fake_clock.h"

#include <QFileInfo>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

using oru::Value;

// Returns a parentless row; the layout makes both widgets children of it, so whoever adds the row
// to a layout takes on all three. Equal stretch factors share the width evenly while both minimum
// widths allow it: a row 368 wide leaves 360 after the gap, 180 for each side.
QWidget* pair(QWidget* a, QWidget* b)
{
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    l->addWidget(a, 1);
    l->addWidget(b, 1);
    return w;
}

TEST(Gallery, DashboardParts)
{
    // One fixed moment serves both appearances, declared outside the builder so it outlives the
    // windows built from it. The TodayCard entries below are set against it: 15:26 is four minutes
    // earlier, and 09:02 and 03:15 fall on the same UTC day.
    oru::test::FakeClock clock(QDateTime(QDate(2026, 3, 14), QTime(15, 30), Qt::UTC));
    // The same view model feeds the StatusCard and the UpdateCard, so it carries keys for both:
    // "health" with its chips, and "updateVersion".
    const Value vm{{"health",
                    {{"kind", "attention"},
                     {"title", "One thing needs a look"},
                     {"line", "Nightly backups are off. Turn them on in Settings."},
                     {"chips", {"Backups off", "2 phones", "Away access on"}}}},
                   {"updateVersion", "2.14.0"}};
    // The builder runs twice, once for each appearance, so it must create new widgets on every
    // call. Capturing by reference is fine because saveInBothModes calls it before returning. The
    // height of 0 in the size makes the helper measure one, from the height needed at width 400 or
    // the size hint, whichever is larger.
    oru::test::expectBothSaved(oru::test::saveInBothModes(
        "kit-dashboard",
        [&](QVBoxLayout* layout) {
            layout->addWidget(new oru::StatusCard({.viewModel = vm, .titleSize = 20, .showChips = true}));
            // One value is a number and the others are strings, so the picture covers both kinds
            // of input.
            layout->addWidget(
                new oru::StatRow({Value{{"label", "Requests"}, {"value", 1284}, {"sub", "today"}},
                                  Value{{"label", "Memory"}, {"value", "61%"}, {"sub", "of 32 GB"}},
                                  Value{{"label", "Uptime"}, {"value", "12 d"}, {"sub", "since update"}}}));
            // Both buttons have the same height and the same non-horizontal arrangement, so the
            // accent and the plain look can be compared side by side.
            layout->addWidget(pair(new oru::BigButton({.label = "Connect a phone",
                                                       .onTap = [] {},
                                                       .accent = true,
                                                       .icon = new oru::OruIcon(oru::OruIcons::qr(), 20,
                                                                                oru::ColorRole::OnAccent),
                                                       .height = 64,
                                                       .horizontal = false}),
                                   new oru::BigButton({.label = "Open Oru",
                                                       .onTap = [] {},
                                                       .icon = new oru::OruAppIcon(22, 6.0),
                                                       .height = 64,
                                                       .horizontal = false})));
            layout->addWidget(new oru::UpdateCard(
                {.viewModel = vm, .onUpdate = [] {}, .badgeSize = 40, .onWhatsNew = [] {}}));
            auto* away = new oru::AwayRow({.away = true, .onChanged = [](bool) {}});
            layout->addWidget(away);
            layout->addWidget(new oru::TodayCard(
                {.entries =
                     {Value{{"type", "chat"}, {"who", "Maya"}, {"at", "2026-03-14T15:26:00Z"}},
                      Value{{"type", "memory"}, {"who", "Grandpa Ode"}, {"at", "2026-03-14T09:02:00Z"}},
                      Value{{"type", "dreaming"}, {"who", "Household"}, {"at", "2026-03-14T03:15:00Z"}}},
                 .onShowAll = [] {}},
                clock));
            layout->addWidget(new oru::ReadOnlyLine("Away-from-home access", "On"));
            // An object with no keys shows how the card looks before it has any health data, in
            // contrast to the full card at the top.
            layout->addWidget(new oru::StatusCard({.viewModel = Value::object(), .titleSize = 19}));
        },
        QSize(400, 0)));
}

TEST(Gallery, AwayConfirmation)
{
    oru::test::expectBothSaved(oru::test::saveInBothModes("kit-away-confirm", [](QVBoxLayout* layout) {
        auto* away = new oru::AwayRow({.away = true, .onChanged = [](bool) {}});
        layout->addWidget(away);
        // The row starts with away on, so this flips the switch to off. Going through the switch
        // itself, not onChanged, puts the row's own response into the picture. It happens while
        // the column is still being built, before the helper shows the window.
        away->switchControl()->toggle();
    }));
}

TEST(Gallery, SettingsRows)
{
    oru::test::expectBothSaved(oru::test::saveInBothModes("kit-rows", [](QVBoxLayout* layout) {
        layout->addWidget(new oru::SubPageHeader({.backTo = "Settings",
                                                  .onBack = [] {},
                                                  .title = "Updates",
                                                  .subtitle = "Keep Oru Server current."}));
        layout->addWidget(new oru::SectionLabel("SERVER", QString("Checked 5 min ago")));
        // The middle row has both a long title and a long value, so the two compete for one line's
        // width; its neighbours show a short value and no value at all.
        layout->addWidget(
            new oru::Group({new oru::NavRow({.title = "Updates", .value = "2.14.0 ready", .onTap = [] {}}),
                            new oru::NavRow({.title = "Release notes with a long title that wraps",
                                             .value = "A value far too long "
                                                      "to fit in its half",
                                             .onTap = [] {}}),
                            new oru::NavRow({.title = "Privacy policy", .onTap = [] {}, .external = true})},
                           true));
        // The switches cover on, off and no value given. Take care when changing these rows:
        // galleryShowsOnPurpose excuses a layout report on a Group by its exact text, including
        // "85 px", so a change that alters that number makes the test fail.
        layout->addWidget(new oru::Group(
            {new oru::SwitchRow({.title = "Automatic updates",
                                 .subtitle = "Install at night.",
                                 .value = true,
                                 .onChanged = [](bool) {},
                                 .onInfo = [] {}}),
             new oru::SwitchRow({.title = "Dream mode", .value = false}),
             new oru::SwitchRow({.title = "Not known yet"}),
             new oru::LineRow({.title = "Download",
                               .subtitle = "2.1 GB of 4.6 GB",
                               .trailing = new oru::SoftButton({.label = "Cancel", .onTap = [] {}})})}));
        // The fraction agrees with the download row above: 2.1 of 4.6 is about 0.456.
        layout->addWidget(new oru::ThinProgress(0.456, "Download"));
        auto* buttons = new QWidget;
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        // The four buttons show the states side by side: ready, busy although it has a handler,
        // without a handler, and accent.
        row->addWidget(new oru::SoftButton({.label = "Save report", .onTap = [] {}}));
        row->addWidget(new oru::SoftButton({.label = "Busy", .onTap = [] {}, .busy = true}));
        row->addWidget(new oru::SoftButton({.label = "Unavailable"}));
        row->addWidget(new oru::AccentButton({.label = "Update now", .onTap = [] {}}));
        layout->addWidget(buttons);
    }));
}

TEST(Gallery, DialogAndToasts)
{
    // The window is built by hand because the overlay has to be installed on it before showing,
    // and the dialog and toast opened after, steps saveInBothModes has no place for.
    for (bool dark : {false, true}) {
        // Declared before the window so that it is destroyed after it; the overlay layer is given
        // this clock.
        oru::test::FakeClock clock;
        oru::test::KitWindow win(dark);
        // Motion is reduced before anything opens, since only one pass of the event loop separates
        // opening from reading the texts.
        win.env->setReduceMotion(true);
        win.layout->setContentsMargins(0, 0, 0, 0);
        auto* glass = new oru::test::FakeDesktopGlass(dark);
        auto* column = new QVBoxLayout(glass);
        column->setContentsMargins(16, 16, 16, 16);
        column->addWidget(new oru::StatusCard({.viewModel = Value::object(), .titleSize = 20}));
        column->addStretch();
        win.put(glass);
        win.window->resize(480, 520);
        oru::OverlayLayer::install(win.window.get(), clock, oru::Timings{});
        win.show();
        // The pointer is kept because the checks below use the field again, so the dialog must
        // still be open at that point.
        auto* field = new QLineEdit;
        field->setPlaceholderText("Passphrase");
        oru::GlassModal::open(
            win.window.get(),
            new oru::GlassDialog({.title = "Turn off away-from-home access?",
                                  .body = "Family members who are away from home will lose their "
                                          "connection to Oru until they're back on your home Wi-Fi.",
                                  .cancelLabel = QString("Keep it on"),
                                  .confirmLabel = "Turn off",
                                  .content = field}));
        oru::shellToast(glass, "Backup started. This can take a few minutes.");
        // Lets pending events, such as layout requests, be handled before texts and positions are
        // read.
        QCoreApplication::processEvents();
        // The dialog and the toast are both on screen, whole, with every text as the person reads it.
        const QStringList texts = oru::test::shownTexts(win.window.get());
        // QStringList::contains compares whole entries, so a text that was shortened or split into
        // pieces fails here. The adjacent literals of the body join into a single string.
        for (const char* expected :
             {"Turn off away-from-home access?",
              "Family members who are away from home will lose their connection to Oru until they're back "
              "on your home Wi-Fi.",
              "Keep it on", "Turn off", "Backup started. This can take a few minutes."})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(expected)))
                << expected << " not in: " << texts.join(" | ").toStdString();
        // isVisible() is true only when every ancestor up to the window is shown as well, so this
        // covers the dialog around the field too.
        EXPECT_TRUE(field->isVisible()) << "the dialog's own content";
        // The field's top-left corner is mapped into window coordinates, and the whole rectangle
        // must lie inside; a field partly beyond an edge fails.
        EXPECT_TRUE(
            win.window->rect().contains(QRect(field->mapTo(win.window.get(), QPoint()), field->size())));
        const QString path = oru::test::saveWidgetPng(win.window.get(), dark ? "kit-dialog-toast-dark"
                                                                             : "kit-dialog-toast-light");
        // QFileInfo reports size 0 for a file that does not exist, so this catches a missing
        // picture as well as an empty one.
        EXPECT_GT(QFileInfo(path).size(), 0);
    }
}

} // namespace
