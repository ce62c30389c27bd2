/*
 * Draws the settings page in separately rebuilt parts and runs the actions behind its controls as
 * coroutines. Nearly all it shows is read from the bridge; the page itself keeps only the privacy
 * status, the legal texts and two busy flags. A tap starts a flow through run(), the flow changes
 * something on the server or the Mac, and a rebuild then draws what the bridge holds afterwards.
 * Each wait names an owner, the page, its current visit or the bridge, and that choice decides
 * what still happens once the page is left. After a wait that belongs to the bridge, the page may
 * be gone, so such flows check before they touch it.
 */
#include "settings_page.h"

#include "app/client/oru_client.h"
#include "app/core/bridge/desktop_settings.h"
#include "app/core/bridge/refresh.h"
#include "app/core/bridge/routes.h"
#include "app/core/bridge/server_actions.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/bridge/updates.h"
#include "app/core/desktop_state.h"
#include "app/core/mac_notices.h"
#include "app/core/opener.h"
#include "app/pages/backup_export.h"
#include "app/pages/page_flow.h"
#include "app/pages/page_parts.h"
#include "app/pages/platform_hooks.h"
#include "app/pages/segmented.h"
#include "app/pages/settings_lines.h"
#include "app/setup/at_a_glance.h"
#include "app/setup/legal_text_dialog.h"
#include "app/shell/controls/press.h"
#include "app/shell/controls/soft_button.h"
#include "app/shell/glass/glass_dialog.h"
#include "app/shell/glass/glass_modal.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "app/shell/rows/nav_row.h"
#include "app/shell/rows/settings_rows.h"
#include "engine/clock.h"
#include "engine/detach.h"
#include "engine/lifetime.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace oru {

namespace {

// The offline row hangs under the away row: a thin line at its left marks it as belonging there.
class Indented : public QWidget {
public:
    explicit Indented(QWidget* child)
    {
        auto* layout = new QHBoxLayout(this);
        // The left margin leaves room for the line painted below, which covers 12 to 13.5 and so
        // stays clear of the child at 18.
        layout->setContentsMargins(18, 0, 0, 0);
        layout->addWidget(child);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QColor line = Look::of(this).sub();
        line.setAlphaF(0.3);
        p.fillRect(QRectF(12, 8, 1.5, height() - 16), line);
    }
};

// Turning away access on while offline mode is on needs offline mode off first; if that fails, away access
// is left alone.
QCoro::Task<bool> awayAction(DesktopState& state, bool on, bool offline)
{
    // Turning away access off, or on while already online, needs just the one call below.
    if (on && offline) {
        auto leaving = awaitOrDrop(state.life(), state.client().setOfflineMode(false));
        if (!co_await std::move(leaving))
            co_return false;
    }
    auto setting = awaitOrDrop(state.life(), state.client().setRemoteAccess(on));
    co_return co_await std::move(setting);
}

// The privacy status, kept by the bridge whether or not a page is there to show it: the next page starts
// from it.
QCoro::Task<std::optional<OruPrivacyStatus>> readPrivacy(ShellBridge& bridge)
{
    auto reading = awaitOrDrop(&bridge, bridge.state().client().privacyStatus());
    std::optional<OruPrivacyStatus> privacy = co_await std::move(reading);
    // Only a status that was really read is stored, so a read without one leaves the bridge's last
    // known status in place.
    if (privacy)
        bridge.refresh().setPrivacy(*privacy);
    co_return privacy;
}

QWidget* section(const QString& caption, QWidget* group)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The links group passes an empty caption and gets no label, nor the gap under one.
    if (!caption.isEmpty())
        column->addWidget(new SectionLabel(caption));
    column->addWidget(group);
    return box;
}

} // namespace

// Defined in this file, where PartColumn is a complete type, as the unique_ptr in m_parts needs in
// order to delete it.
SettingsPage::~SettingsPage() = default;

// Starts from what the bridge already knows, so the first rebuild can show a privacy status and
// legal texts read earlier. load() then asks for the status again and fetches the texts if there
// are none.
SettingsPage::SettingsPage(ShellBridge& bridge, QWidget* parent)
    : QWidget(parent), m_bridge(bridge), m_privacy(bridge.refresh().privacyStatus()),
      m_docs(bridge.legalDocs().loaded())
{
    setAccessibleName(QStringLiteral("Settings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Has to exist before the first rebuild(), which hands its parts to it.
    m_parts = std::make_unique<PartColumn>(column, true);
    connect(&m_bridge, &ShellBridge::changed, this, &SettingsPage::rebuild);
    connect(&m_bridge.state(), &DesktopState::changed, this, &SettingsPage::rebuild);
    rebuild();
    run(load());
}

void SettingsPage::run(QCoro::Task<>&& task)
{
    // Every flow ends with one `settled`, also when it failed, unless the page went first.
    runPageFlow(
        this, std::move(task),
        [this] {
            // Redrawn before the signal, so whoever listens to it finds the page up to date.
            rebuild();
            emit settled();
        },
        "settings");
}

void SettingsPage::returned()
{
    // The flows of the last visit ended when it was left: the page comes back clean.
    m_backingUp = false;
    m_exporting = false;
    // Another view may have read or changed it meanwhile: the bridge's is the newest known.
    if (m_bridge.refresh().privacyStatus())
        m_privacy = m_bridge.refresh().privacyStatus();
    rebuild();
    run(load());
}

void SettingsPage::rebuild()
{
    // A parked page isn't redrawn on each change; returned() calls rebuild() itself and catches up
    // with all of them at once.
    if (parked())
        return;
    const std::optional<OruRemoteStatus>& remote = m_bridge.refresh().remoteStatus();
    const Value& backup = m_bridge.refresh().backupStatus();
    const Clock& clock = m_bridge.state().clock();
    std::vector<PagePart> parts;

    // Switches never change themselves, so what the bridge holds is all a section's data.
    PartData privacy;
    // What privacySection() reads belongs in these bytes, so a new input there needs an entry here
    // too. Whether the remote status is known goes in by itself: unknown and "both off" give the
    // same two booleans, but only the known one has switches that work. The legal texts count just
    // as present or not, since the section uses them only to make its row tappable.
    privacy << remote.has_value() << (remote && remote->remoteAccess) << (remote && remote->offlineMode)
            << countingLine(m_privacy) << m_privacy.has_value() << (m_privacy && m_privacy->usageCounting)
            << agreedValue(m_privacy, clock.timeZone()) << m_docs.has_value();
    parts.push_back({QStringLiteral("privacy"), privacy.bytes(), [this] { return privacySection(); }});

    PartData backups;
    // The two busy flags are part of the data, so setting one and calling rebuild() is enough to
    // change its button.
    backups << updatesValue(m_bridge.updates().updateStatus()) << backupLine(backup, clock)
            << isTrue(member(backup, "nightly_enabled")) << m_backingUp << m_exporting;
    parts.push_back({QStringLiteral("backups"), backups.bytes(), [this] { return backupSection(); }, {}, 16});

    const PowerState power = powerState(m_bridge.state().adminStatus());
    PartData mac;
    // The start-at-login setting goes in through the line it produces; the other values are added
    // as they are.
    mac << keepAwakeLine(power) << power.awake << power.supported << m_bridge.settings().loginItemStatus()
        << loginItemLine(m_bridge.settings().loginItemStatus(), m_bridge.settings().startAtLogin())
        << m_bridge.settings().showInDock() << m_bridge.settings().notices().enabled()
        << m_bridge.settings().appearance();
    parts.push_back({QStringLiteral("mac"), mac.bytes(), [this] { return macSection(); }, {}, 16});

    PartData links;
    // An unknown remote status counts as no rollout, so the Advanced row stays out until the
    // server has said otherwise.
    links << (remote && remote->directRollout);
    parts.push_back({QStringLiteral("links"), links.bytes(), [this] { return linksGroup(); }, {}, 16});

    PartData foot;
    foot << textIfString(member(m_bridge.viewModel(), "version")).value_or(QString());
    parts.push_back({QStringLiteral("footer"), foot.bytes(), [this] { return footer(); }, {}, 16});
    m_parts->show(std::move(parts));
}

QWidget* SettingsPage::privacySection()
{
    const std::optional<OruRemoteStatus>& remote = m_bridge.refresh().remoteStatus();
    // An unknown remote status draws as off and not offline; the missing handler below keeps that
    // guess from being acted on.
    const bool away = remote && remote->remoteAccess;
    const bool offline = remote && remote->offlineMode;
    std::vector<QWidget*> rows;

    SwitchRowOptions awayRow{
        .title = QStringLiteral("Away-from-home access"), .subtitle = awayLine(away, offline), .value = away};
    // The handler carries the offline state the row was drawn with, and awayAction() uses it to
    // decide whether offline mode must be left first. That state is in the part's bytes, so a
    // change of it brings a new row with a new handler.
    if (remote)
        awayRow.onChanged = [this, offline](bool on) { run(setAway(on, offline)); };
    rows.push_back(new SwitchRow(awayRow));

    // Offered only while away access is known to be off; turning that on takes this row away.
    if (remote && !away) {
        rows.push_back(new Indented(new SwitchRow({.title = QStringLiteral("Offline mode"),
                                                   .subtitle = offlineLine(offline),
                                                   .value = offline,
                                                   .onChanged = [this](bool on) { run(setOffline(on)); }})));
    }

    SwitchRowOptions counting{.title = QStringLiteral("Help make Oru better"),
                              .subtitle = countingLine(m_privacy),
                              .onInfo = [this] { run(countingInfo()); }};
    // The info button works without a status, but the switch gets its value and handler only once
    // the status is known, so nobody can change a setting the page hasn't read.
    if (m_privacy) {
        counting.value = m_privacy->usageCounting;
        counting.onChanged = [this](bool on) {
            run(send(m_bridge.state().client().setUsageCounting(on),
                     on ? QStringLiteral("Turned on. Thank you for helping.")
                        : QStringLiteral("Turned off. You aren\u2019t counted.")));
        };
    }
    rows.push_back(new SwitchRow(counting));

    NavRowOptions legal{.title = QStringLiteral("Privacy Policy and Terms"),
                        .value = agreedValue(m_privacy, m_bridge.state().clock().timeZone())};
    // texts() has nothing to show without the documents, so until they are loaded the row can't be
    // tapped.
    if (m_docs)
        legal.onTap = [this] { run(texts()); };
    rows.push_back(new NavRow(legal));
    return section(QStringLiteral("Privacy"), new Group(rows));
}

QWidget* SettingsPage::backupSection()
{
    const Value& backup = m_bridge.refresh().backupStatus();
    std::vector<QWidget*> rows;
    rows.push_back(new NavRow({.title = QStringLiteral("Software updates"),
                               .value = updatesValue(m_bridge.updates().updateStatus()),
                               .onTap = [this] {
                                   m_bridge.routes().open(QStringLiteral("Settings/Updates"),
                                                          QStringLiteral("Settings"));
                               }}));
    rows.push_back(new SwitchRow({.title = QStringLiteral("Nightly automatic backup"),
                                  .subtitle = backupLine(backup, m_bridge.state().clock()),
                                  .value = isTrue(member(backup, "nightly_enabled")),
                                  .onChanged = [this](bool on) {
                                      run(send(m_bridge.state().client().setNightlyBackup(on),
                                               on ? QStringLiteral("Nightly backups on.")
                                                  : QStringLiteral("Nightly backups off.")));
                                  }}));

    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* now =
        new SoftButton({.label = QStringLiteral("Back up now"), .onTap = [this] { run(backupNow()); }});
    // Each redraw of this part makes new buttons, so being busy is remembered on the page and put
    // back on here.
    if (m_backingUp) {
        now->setBusy(true);
        now->setAccessibleName(QStringLiteral("Backing up\u2026"));
    }
    auto* save = new SoftButton(
        {.label = QStringLiteral("Save an encrypted copy\u2026"), .onTap = [this] { run(exportCopy()); }});
    if (m_exporting) {
        save->setBusy(true);
        save->setAccessibleName(QStringLiteral("Preparing\u2026"));
    }
    // Each button at least as wide as its words, the room left shared: the longer label is never cut.
    row->addWidget(now);
    row->addWidget(save);
    rows.push_back(buttons);
    return section(QStringLiteral("Updates and backups"), new Group(rows));
}

QWidget* SettingsPage::macSection()
{
    std::vector<QWidget*> rows;
    const PowerState power = powerState(m_bridge.state().adminStatus());
    SwitchRowOptions awake{.title = QStringLiteral("Keep this Mac awake"),
                           .subtitle = keepAwakeLine(power),
                           .value = power.awake};
    // A switch that goes one way: it can be turned on here, but once the Mac is awake it has no
    // handler, and the subtitle points to System Settings instead. That is why the handler ignores
    // its argument.
    if (power.supported && !power.awake)
        awake.onChanged = [this](bool) { run(keepAwake()); };
    rows.push_back(new SwitchRow(awake));

    const QString loginStatus = m_bridge.settings().loginItemStatus();
    // The switch shows what macOS reports, not what was asked for. When the two differ it stays
    // off and the subtitle says why.
    rows.push_back(new SwitchRow({.title = QStringLiteral("Start Oru when this Mac starts"),
                                  .subtitle = loginItemLine(loginStatus, m_bridge.settings().startAtLogin()),
                                  .value = loginStatus == QLatin1String("enabled"),
                                  .onChanged = [this](bool on) { run(startAtLogin(on)); }}));
    // While approval is pending, an extra row leads to the place in System Settings where it is
    // given.
    if (loginStatus == QLatin1String("requiresApproval")) {
        const Look look = Look::of(this);
        auto* label = new OruText(QStringLiteral("Open Login Items"),
                                  look.ui(13, {.role = ColorRole::Link, .weight = 600}));
        label->setAccessibleHidden(true);
        label->setWrap(false);
        auto* open = new Press(
            label, [this] { run(m_bridge.settings().openLoginItemsSettings()); },
            QStringLiteral("Open Login Items"));
        auto* holder = new QWidget;
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(12, 8, 12, 8);
        line->addWidget(open);
        line->addStretch(1);
        rows.push_back(holder);
    }
    rows.push_back(
        new SwitchRow({.title = QStringLiteral("Show in the Dock"),
                       .subtitle = QStringLiteral("Oru Server always lives in the menu bar."),
                       .value = m_bridge.settings().showInDock(),
                       .onChanged = [this](bool on) { run(m_bridge.settings().setShowInDock(on)); }}));
    rows.push_back(new SwitchRow(
        {.title = QStringLiteral("Show alerts on this Mac"),
         .subtitle =
             QStringLiteral("A notification in the corner of this Mac\u2019s screen when Oru needs you: "
                            "away-from-home access stopped working, a backup failed, messages to a "
                            "connected family are stuck, or an update is ready."),
         .value = m_bridge.settings().notices().enabled(),
         .onChanged = [this](bool on) { run(m_bridge.settings().setNotify(on)); }}));
    // A tap sends the key to the settings. The raised segment moves once appearance() returns the
    // new key, because that value is part of this section's bytes.
    auto* appearance =
        new Segmented(m_bridge.settings().appearance(),
                      {{QStringLiteral("system"), QStringLiteral("System")},
                       {QStringLiteral("light"), QStringLiteral("Light")},
                       {QStringLiteral("dark"), QStringLiteral("Dark")}},
                      [this](const QString& mode) { run(m_bridge.settings().setAppearance(mode)); });
    rows.push_back(new LineRow({.title = QStringLiteral("Appearance"), .trailing = appearance}));
    return section(QStringLiteral("This Mac"), new Group(rows));
}

QWidget* SettingsPage::linksGroup()
{
    std::vector<QWidget*> rows;
    rows.push_back(new NavRow({.title = QStringLiteral("Security"), .onTap = [this] {
                                   m_bridge.routes().open(QStringLiteral("Settings/Security"),
                                                          QStringLiteral("Settings"));
                               }}));
    rows.push_back(
        new NavRow({.title = QStringLiteral("Troubleshooting"),
                    .onTap = [this] { m_bridge.routes().openPopout(QStringLiteral("troubleshooting")); },
                    .external = true}));
    const std::optional<OruRemoteStatus>& remote = m_bridge.refresh().remoteStatus();
    if (remote && remote->directRollout)
        rows.push_back(new NavRow({.title = QStringLiteral("Advanced"),
                                   .value = QStringLiteral("Direct connections"),
                                   .onTap = [this] {
                                       m_bridge.routes().open(QStringLiteral("Settings/Advanced"),
                                                              QStringLiteral("Settings"));
                                   }}));
    return section(QString(), new Group(rows));
}

QWidget* SettingsPage::footer()
{
    const Look look = Look::of(this);
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 4, 8);
    const QString version = textIfString(member(m_bridge.viewModel(), "version")).value_or(QString());
    // Takes all the spare width, which keeps the quit link at the right edge.
    row->addWidget(new OruText(footerText(version), look.ui(12, {.role = ColorRole::Sub})), 1);
    auto* quitText = new OruText(QStringLiteral("Quit Oru Server\u2026"),
                                 look.ui(12, {.role = ColorRole::Link, .weight = 600}));
    quitText->setWrap(false);
    quitText->setAccessibleHidden(true);
    // Tied to the app's state and not started through run(), so quitting isn't one of the page's
    // flows and goes on if the page is left.
    row->addWidget(new Press(
        quitText, [this] { detachFor(&m_bridge.state(), m_bridge.state().requestQuit(), "settings"); },
        QStringLiteral("Quit Oru Server")));
    return bar;
}

// Collects both answers in locals and stores them together at the end, so the page is redrawn once
// with a matching pair. If the wait for either one ends without an answer, the members stay as
// they were.
QCoro::Task<> SettingsPage::load()
{
    auto reading = awaitFor(this, readPrivacy(m_bridge));
    // Two layers: the outer optional is empty when the wait ended without a result, which stops
    // the load. The inner one is the status itself and may be none, which counts as an answer.
    const std::optional<std::optional<OruPrivacyStatus>> privacy = co_await std::move(reading);
    if (!privacy)
        co_return;
    std::optional<LegalDocs> docs = m_docs;
    // Texts that are already there are kept, so later loads ask only for the privacy status.
    if (!docs) {
        try {
            auto loading = awaitFor(this, m_bridge.legalDocs().docs());
            std::optional<LegalDocs> loaded = co_await std::move(loading);
            if (!loaded)
                co_return;
            docs = std::move(loaded);
        } catch (const WaitCancelled&) {
            // A cancelled wait has to end the whole flow; without this clause the catch-all below
            // would swallow it and the load would carry on.
            throw;
        } catch (...) {
            // Tried again by the next load.
        }
    }
    // Replaces the old status even when the read found none; the counting row then loses its
    // handler until a later load succeeds.
    m_privacy = *privacy;
    m_docs = std::move(docs);
    rebuild();
}

// Shared ending for the switches that change something on the server: finish the action, refresh
// the bridge, read the privacy status again, then show the toast. QCoro tasks start when they are
// made, so the action is already under way when it arrives here. The toast text is taken by value
// because it must outlast the waits.
QCoro::Task<> SettingsPage::send(QCoro::Task<bool> action, QString okText)
{
    // The refresh and the re-read are the bridge's due whether or not the page stays; only the toast is
    // the page's.
    const Owner shown = shownPage(this);
    const QPointer<SettingsPage> page(this);
    // Taken as a local before the first wait: afterwards the page may have been deleted, and
    // m_bridge can't be read through it.
    ShellBridge& bridge = m_bridge;
    auto acting = awaitOrDrop(&bridge, std::move(action));
    const bool ok = co_await std::move(acting);
    // Runs after a failure as well. awayAction() may have left offline mode before the second call
    // failed, so even a failed action can have changed the server.
    auto refreshing = awaitOrDrop(&bridge, bridge.refresh().refreshExtras());
    co_await std::move(refreshing);
    // This asks whether the page object still exists, while the toast below asks whether its visit
    // is still on. Either branch reads the privacy status; load() also updates the page's own copy
    // and redraws.
    if (page) {
        auto loading = awaitOrDrop(&bridge, load());
        co_await std::move(loading);
    } else {
        auto reading = awaitOrDrop(&bridge, readPrivacy(bridge));
        co_await std::move(reading);
    }
    if (shown)
        bridge.say(ok ? okText : kCouldNotSave);
}

QCoro::Task<> SettingsPage::setAway(bool on, bool offline)
{
    // Only turning it off asks first, since that cuts off people who are away at that moment.
    if (!on) {
        auto asking = awaitFor(
            shownPage(this),
            confirmGlass(this, {.title = QStringLiteral("Turn off away-from-home access?"),
                                .body = QStringLiteral("Family members who are away from home will lose "
                                                       "their connection to Oru until they're back on your "
                                                       "home Wi-Fi."),
                                .confirmLabel = QStringLiteral("Turn off"),
                                .cancel = QStringLiteral("Keep it on")}));
        const std::optional<bool> confirmed = co_await std::move(asking);
        // No answer because the page was left and a plain "Keep it on" end the same way: nothing
        // is sent, and the switch, which never moved, needs no undoing.
        if (!confirmed || !*confirmed)
            co_return;
    }
    auto sending =
        send(awayAction(m_bridge.state(), on, offline),
             on ? QStringLiteral("Away-from-home access on.") : QStringLiteral("Away-from-home access off."));
    co_await std::move(sending);
}

QCoro::Task<> SettingsPage::setOffline(bool on)
{
    // The mirror of setAway(): here turning it on is the step that takes something away, so only
    // that one asks.
    if (on) {
        auto asking = awaitFor(
            shownPage(this),
            confirmGlass(
                this, {.title = QStringLiteral("Turn on offline mode?"),
                       .body = QStringLiteral(
                           "Oru will stop using the internet. Web search, weather, messages with connected "
                           "families, phone notifications and update checks pause until you turn it off, and "
                           "family members away from home can't reach Oru until they're back on your home "
                           "Wi-Fi. Everything else keeps working at home."),
                       .confirmLabel = QStringLiteral("Go offline"),
                       .cancel = QStringLiteral("Cancel")}));
        const std::optional<bool> confirmed = co_await std::move(asking);
        if (!confirmed || !*confirmed)
            co_return;
    }
    auto sending = send(m_bridge.state().client().setOfflineMode(on),
                        on ? QStringLiteral("Offline mode on.")
                           : QStringLiteral("Offline mode off. Oru is back online."));
    co_await std::move(sending);
}

QCoro::Task<> SettingsPage::texts()
{
    if (!m_docs)
        co_return;
    // A copy, because a load() that finishes while the dialog is open may replace m_docs. The
    // version line and both buttons therefore keep speaking of the same texts.
    const LegalDocs docs = *m_docs;
    // Shared with the button callbacks, so it lives as long as they do; showLegalText() is handed
    // the object it points to.
    auto opener = std::make_shared<HooksOpener>(m_bridge);
    // The dialog needs its confirm callback before the modal that shows it exists. Both share this
    // holder, which is filled after opening, and the QPointer in it turns null when the modal is
    // deleted.
    auto holder = std::make_shared<QPointer<GlassModal>>();
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The documents open over the dialog, so the dialog is their context.
    QPointer<QWidget> over(buttons);
    auto show = [over, opener](LegalDoc doc) {
        // Once the dialog's buttons are gone there is nothing to open over. The reading is tied to
        // them as well, not to the page.
        if (over)
            detachFor(over.data(), showLegalText(over.data(), std::move(doc), *opener), "settings");
    };
    row->addWidget(new SoftButton({.label = QStringLiteral("Privacy Policy"),
                                   .onTap = [show, docs] { show(docs.privacy); }}),
                   1);
    row->addWidget(new SoftButton({.label = QStringLiteral("Terms of Service"),
                                   .onTap = [show, docs] { show(docs.terms); }}),
                   1);
    auto* dialog = new GlassDialog({.title = QStringLiteral("Privacy Policy and Terms"),
                                    .body = QStringLiteral("Version ") + docs.privacy.version() +
                                            QStringLiteral(". Effective ") + docs.privacy.effective() +
                                            QStringLiteral("."),
                                    .confirmLabel = QStringLiteral("Done"),
                                    .onConfirm =
                                        [holder] {
                                            if (*holder)
                                                (*holder)->close(true);
                                        },
                                    .content = buttons});
    GlassModal* modal = GlassModal::open(this, dialog, true);
    // Opening can give no modal; the flow then ends with the holder still empty.
    if (!modal)
        co_return;
    *holder = modal;
    // Waits for the dialog to close, so the flow, and the signal run() sends after it, ends only
    // then.
    auto closing = awaitFor(this, modal->result());
    co_await std::move(closing);
}

QCoro::Task<> SettingsPage::countingInfo()
{
    auto holder = std::make_shared<QPointer<GlassModal>>();
    // The summary needs the privacy text; before the texts are loaded the dialog opens with its
    // words alone.
    QWidget* glance = m_docs ? new AtAGlance(m_docs->privacy, false) : nullptr;
    auto* dialog = new GlassDialog(
        {.title = QStringLiteral("Help make Oru better"),
         .body =
             QStringLiteral("Help improve Oru by counting basic usage. If you turn this off, Oru still works "
                            "exactly the same. You just won't be included in our counts."),
         .confirmLabel = QStringLiteral("Close"),
         .onConfirm =
             [holder] {
                 if (*holder)
                     (*holder)->close(true);
             },
         .content = glance});
    GlassModal* modal = GlassModal::open(this, dialog, true);
    if (!modal)
        co_return;
    *holder = modal;
    auto closing = awaitFor(this, modal->result());
    co_await std::move(closing);
}

QCoro::Task<> SettingsPage::keepAwake()
{
    auto fixing = awaitFor(shownPage(this), m_bridge.actions().keepAwake());
    const std::optional<std::optional<QString>> text = co_await std::move(fixing);
    // The outer optional says the page is still shown, the inner one whether the action has
    // something to report. Both are needed for a toast.
    if (text && *text)
        m_bridge.say(**text);
}

QCoro::Task<> SettingsPage::backupNow()
{
    // The flag is set before the first wait, so a second tap finds it and doesn't start another
    // backup.
    if (m_backingUp)
        co_return;
    const Owner shown = shownPage(this);
    ShellBridge& bridge = m_bridge;
    m_backingUp = true;
    rebuild();
    // Waited for on the bridge's behalf, not the page's, so leaving the page doesn't end the wait
    // and the refresh below still happens.
    auto running = awaitOrDrop(&bridge, bridge.state().client().runBackup());
    std::optional<MessageResult> result;
    try {
        result = co_await std::move(running);
    } catch (const WaitCancelled&) {
        throw;
    } catch (...) {
        // Checked before any member is touched, as the page may no longer be there. While it is
        // shown, the button is freed first and the error then passed on to run().
        if (!shown)
            co_return; // nobody is left to tell
        m_backingUp = false;
        rebuild();
        throw;
    }
    // The bridge's backup line follows a finished backup, whether or not the page stays.
    if (result->ok)
        detachFor(&bridge, bridge.refresh().refreshExtras(), "settings");
    if (!shown)
        co_return;
    m_backingUp = false;
    rebuild();
    bridge.say(result->message);
}

QCoro::Task<> SettingsPage::startAtLogin(bool on)
{
    // macOS already has the login item and waits for the user's approval, so asking again is
    // pointless and its settings are opened instead. Turning the switch off still goes through the
    // normal call.
    if (on && m_bridge.settings().loginItemStatus() == QLatin1String("requiresApproval")) {
        auto opening = awaitFor(this, m_bridge.settings().openLoginItemsSettings());
        co_await std::move(opening);
        co_return;
    }
    auto setting = awaitFor(this, m_bridge.settings().setStartAtLogin(on));
    co_await std::move(setting);
}

// Asks for a password, has the server prove itself, fetches the encrypted bytes, asks where to
// save them and writes the file. The waits belong to the current visit, so leaving the page ends
// the export at the step it has reached.
QCoro::Task<> SettingsPage::exportCopy()
{
    if (m_exporting)
        co_return;
    const Owner shown = shownPage(this);
    auto asking = awaitFor(shown, askExportPassword(this));
    std::optional<std::optional<QString>> password = co_await std::move(asking);
    // Covers a page that was left and a password dialog that was cancelled. The busy flag is set
    // only after this, so cancelling never makes the button flicker.
    if (!password || !*password)
        co_return;

    m_exporting = true;
    rebuild();
    // Whatever ends the flow while the page is shown frees the button; a page left starts clean on return.
    struct Release {
        SettingsPage* page;
        Owner shown;
        ~Release()
        {
            // The visit is tested before the page pointer is used, since the page may be gone. The
            // flag is tested too, so nothing is redrawn when the normal path has already cleared
            // it.
            if (shown && page->m_exporting) {
                page->m_exporting = false;
                page->rebuild();
            }
        }
    } release{this, shown};

    // The password goes only to a server that proved it is the one this app started.
    auto proving = awaitFor(shown, m_bridge.state().confirmRealServer());
    const std::optional<std::optional<QString>> impostor = co_await std::move(proving);
    if (!impostor)
        co_return;
    // A text here means the proof failed and is the message to show; the password is then never
    // handed to the export call.
    if (*impostor) {
        m_bridge.say(**impostor);
        co_return;
    }

    auto exporting = awaitFor(shown, m_bridge.state().client().exportBackup(std::move(**password)));
    // The password was moved into the call, so the local is emptied before the wait and not kept
    // through the save panel.
    password.reset();
    std::optional<ExportResult> result = co_await std::move(exporting);
    if (!result)
        co_return;
    // Both are needed: a result that is fine but has no bytes leaves nothing to write, so it is
    // reported by its message like a failure.
    if (!result->ok || !result->bytes) {
        m_bridge.say(result->message);
        co_return;
    }

    const QString name = exportFileName(m_bridge.state().clock().localNow());
    std::optional<QString> path;
    try {
        auto choosing =
            awaitFor(shown, platformHooks(m_bridge).chooseSaveLocation(this, name, QString(), QString()));
        std::optional<std::optional<QString>> chosen = co_await std::move(choosing);
        if (!chosen)
            co_return;
        // May still be none when the panel was closed without a choice. That, an empty path and a
        // panel that threw all meet in the check below, which ends without a toast while Release
        // frees the button.
        path = std::move(*chosen);
    } catch (const WaitCancelled&) {
        throw;
    } catch (...) {
        // A panel that fails to open is no choice.
    }
    if (!path || path->isEmpty())
        co_return;

    auto writing = awaitFor(shown, writeExportFileAside(*path, std::move(*result->bytes)));
    // The bytes have been moved to the writer; what is left of the result is dropped before the
    // wait.
    result.reset();
    const std::optional<bool> done = co_await std::move(writing);
    if (!done)
        co_return;
    const bool written = *done;
    m_bridge.say(written ? QStringLiteral("Encrypted backup saved.")
                         : QStringLiteral("Couldn\u2019t save the file to that location."));
    // Cleared here and not left to Release, which runs only when the flow ends: the reminder below
    // may keep dialogs open, and the button would look busy all that time.
    m_exporting = false;
    rebuild();
    if (written) {
        auto reminding = awaitFor(shown, ownFoldersReminder(shown));
        co_await std::move(reminding);
    }
}

// Goes through the folders one dialog at a time, and only after a copy was really written. With
// three folders, "Done" on the first and "Show in Finder" on the second, the third is still asked
// about.
QCoro::Task<> SettingsPage::ownFoldersReminder(Owner shown)
{
    auto listing = awaitFor(shown, m_bridge.state().client().nooks());
    const std::optional<std::optional<Value>> nooks = co_await std::move(listing);
    if (!nooks)
        co_return;
    for (const OwnFolder& folder : ownFolders(*nooks)) {
        auto asking = awaitFor(shown, confirmGlass(this, {.title = ownFolderTitle(folder),
                                                          .body = ownFolderBody(folder),
                                                          .confirmLabel = QStringLiteral("Show in Finder"),
                                                          .cancel = QStringLiteral("Done")}));
        const std::optional<bool> show = co_await std::move(asking);
        // No answer means the visit ended, so the remaining folders are dropped; "Done" is an
        // answer and merely moves on to the next one.
        if (!show)
            co_return;
        if (!*show)
            continue;
        auto showing = awaitFor(shown, platformHooks(m_bridge).showFolder(folder.path));
        const std::optional<bool> opened = co_await std::move(showing);
        if (!opened)
            co_return;
        // A folder that can't be opened is reported, and the loop carries on with the rest.
        if (!*opened)
            m_bridge.say(couldNotOpenText(QUrl::fromLocalFile(folder.path)));
    }
}

} // namespace oru
