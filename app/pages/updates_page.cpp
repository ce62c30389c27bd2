/*
 * Draws the software updates page from a set of fields and runs the flows behind its buttons and
 * switches. Rows are not patched in place: a flow changes fields and calls rebuild(), which
 * discards everything under the header and makes it anew, so whatever must outlast a redraw has to
 * be a field. Flows start as coroutines through run(); load() fills the fields from the updater
 * and the server, and accepted changes to terms, checks or beta load again if the page is still
 * shown. Flows that outlive the page keep the bridge and a guarded updater pointer in locals.
 */
#include "updates_page.h"

#include "app/client/oru_client.h"
#include "app/core/bridge/family_nooks.h"
#include "app/core/bridge/routes.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/bridge/updates.h"
#include "app/core/desktop_state.h"
#include "app/core/exception_text.h"
#include "app/core/oru_updater.h"
#include "app/core/release_wording.h"
#include "app/core/update_wording.h"
#include "app/pages/page_flow.h"
#include "app/pages/platform_hooks.h"
#include "app/setup/update_terms_gate.h"
#include "app/shell/cards/tile.h"
#include "app/shell/cards/update_card.h"
#include "app/shell/controls/accent_button.h"
#include "app/shell/controls/loader.h"
#include "app/shell/controls/press.h"
#include "app/shell/controls/soft_button.h"
#include "app/shell/focus/keys_kept.h"
#include "app/shell/layout/flow_layout.h"
#include "app/shell/layout/opacity.h"
#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"
#include "app/shell/rows/settings_rows.h"
#include "app/shell/rows/sub_page_header.h"
#include "engine/clock.h"
#include "engine/lifetime.h"
#include "engine/timings.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>

namespace oru {

const QString UpdatesPage::kOfflineText =
    QStringLiteral("Oru is in offline mode, so it isn\u2019t checking for updates. Turn off offline mode in "
                   "Settings, Privacy first.");

namespace {

// Shared by the update tile and by the message after install(), where it follows "Updating now. ",
// so it has to read well both alone and as a second sentence.
const QString kTakesAWhile =
    QStringLiteral("Oru Server downloads the update, then restarts on its own. This can take a few minutes.");

void log(const QString& line)
{
    qInfo().noquote() << QStringLiteral("updates: ") + line;
}

// One point of what is new: a small round dot level with the first line, then the text.
class NotePoint : public QWidget {
public:
    explicit NotePoint(const QString& text)
    {
        // The dot painted below takes x 0 to 4 of the 12 pixel left margin, which leaves 8 pixels
        // before the text. Changing the margin or the dot's size shifts that gap.
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(new OruText(text, Look(false).ui(12.5, {.role = ColorRole::Sub, .height = 1.45})), 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Look::of(this).sub());
        p.drawEllipse(QRectF(0, 6, 4, 4));
    }
};

// Folds "no such text" and "empty text" into one empty string, so notesTile() needs a single
// isEmpty() test.
QString optionalText(const Value& status, std::string_view key)
{
    return textIfString(member(status, key)).value_or(QString());
}

// Keeps the order of the list and skips entries that aren't strings: ["a", 3, "b"] gives "a" and
// "b". A value that is no list gives no points.
QStringList notePoints(const Value& status)
{
    QStringList points;
    if (const Value* list = asList(member(status, "current_notes_points")); list && list->is_array())
        for (const Value& entry : *list)
            if (entry.is_string())
                points << toQString(entry.get<std::string>());
    return points;
}

} // namespace

// Sets a busy flag and clears it on every way out of the flow while the page is still shown, so no button
// stays stuck; release() clears it early.
struct UpdatesBusy {
    // Takes a pointer to the member flag, so one guard type serves checking, installing and
    // switching. The caller must test the flag first: a second guard on a flag already set would
    // clear it while the first flow is still running.
    UpdatesBusy(UpdatesPage* page, bool UpdatesPage::*flag) : m_page(page), m_flag(flag)
    {
        m_page->*m_flag = true;
        m_page->rebuild();
    }
    ~UpdatesBusy() { release(); }
    // A copy's destructor would clear the flag while the original still needs it.
    UpdatesBusy(const UpdatesBusy&) = delete;
    UpdatesBusy& operator=(const UpdatesBusy&) = delete;

    // Does nothing the second time, because the flag is already down, so an early call followed by
    // the destructor redraws once. It also does nothing when the page is gone.
    void release()
    {
        if (m_page && m_page->*m_flag) {
            m_page->*m_flag = false;
            m_page->rebuild();
        }
    }

    // A guarded pointer, since the coroutine holding this guard can outlive the page; it turns
    // null when the page is deleted.
    QPointer<UpdatesPage> m_page;
    bool UpdatesPage::*m_flag;
};

UpdatesPage::UpdatesPage(ShellBridge& bridge, QWidget* parent)
    : QWidget(parent), m_bridge(bridge), m_updater(bridge.updates().updater),
      m_opener(std::make_unique<HooksOpener>(bridge)), m_resetTimer(new Timer(bridge.state().clock(), this))
{
    setAccessibleName(QStringLiteral("Software updates"));
    m_resetTimer->setSingleShot(true);
    // The fallback that ends "Updating…" when no closing stage was reported. install() starts the
    // count once the updater has taken the request.
    connect(m_resetTimer, &Timer::timeout, this, [this] {
        m_updating = false;
        rebuild();
    });
    // An install asked for here that finds nothing, or fails, ends "Updating…" at once and says so.
    if (m_updater)
        connect(m_updater, &OruUpdater::stageReported, this, [this](const QString& stage) {
            // Only "none" and "error" matter here, and only while m_updating is set, so stages
            // from background work say nothing on this page. For example, "none" during an install
            // says "not installed" if the last loaded status offers an update and "up to date" if
            // it doesn't; "error" says the update failed.
            const bool nothing = stage == QLatin1String("none");
            if (!m_updating || !(nothing || stage == QLatin1String("error")))
                return;
            m_resetTimer->stop();
            m_updating = false;
            rebuild();
            if (!nothing)
                m_bridge.say(BridgeUpdates::kUpdateFailedText);
            else
                m_bridge.say(available() ? BridgeUpdates::kUpdateNotInstalledText
                                         : BridgeUpdates::kUpToDateText);
        });

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(
        new SubPageHeader({.backTo = QStringLiteral("Settings"),
                           .onBack = [this] { m_bridge.routes().setRoute(QStringLiteral("Settings")); },
                           .title = QStringLiteral("Software updates")}));
    // m_loading starts true, so this first build shows the spinner until load() has its answers.
    rebuild();
    run(load());
}

// Defined here rather than in the header, where HooksOpener is only declared: destroying the
// unique_ptr needs the complete type.
UpdatesPage::~UpdatesPage() = default;

void UpdatesPage::run(QCoro::Task<>&& task)
{
    // The callback given here is what emits settled(). Flows don't emit it themselves, so one
    // started around run() would leave whoever waits on the signal waiting.
    runPageFlow(
        this, std::move(task), [this] { emit settled(); }, "updates");
}

bool UpdatesPage::available() const
{
    return isTrue(member(m_status, "available"));
}

// Read from the last loaded status. While it is true, updateTile() shows the agreement in place of
// the plain update button and checkNow() refuses to start.
bool UpdatesPage::gate() const
{
    return isTrue(member(m_status, "terms_gate"));
}

bool UpdatesPage::offline() const
{
    return isTrue(member(m_status, "offline_mode"));
}

// Empty when the status carries no whole number; agreeAndUpdate() then sends 0.
std::optional<qint64> UpdatesPage::noticeVersion() const
{
    return wholeNumber(member(m_status, "notice_version"));
}

// --- layout
// -------------------------------------------------------------------------------------------------

void UpdatesPage::rebuild()
{
    // Whatever had the keys gets them back in the new rows (the agreement box after a tick, "Checking…"
    // after "Check for updates now").
    const KeysInPart keys(m_body);
    // Everything below the header is made again from the fields. On the first call, from the
    // constructor, m_body is still null and there are no old rows to retire.
    QWidget* next = build();
    if (m_body) {
        // The old rows may be inside the handler that asked for this redraw.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = next;
    m_layout->addWidget(m_body, 1);
    // At once, not on the next turn: no frame goes by with neither the old rows nor the new.
    if (isVisible())
        m_body->show();

    // Comes last, when the new rows are in the layout and, on a visible page, already shown.
    keys.handTo(m_body);
}

// Returns a widget without a parent; rebuild() gives it one by adding it to the page's layout.
// While loading it stops at the spinner, so the tiles are never built from a status that hasn't
// been read.
QWidget* UpdatesPage::build()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_loading) {
        auto* spinner = new OruSpinner;
        spinner->setFixedSize(36, 36);
        column->addSpacing(20);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        column->addSpacing(20);
        column->addStretch(1);
        return body;
    }
    if (available()) {
        column->addWidget(updateTile());
        column->addSpacing(14);
    }
    column->addWidget(macSection());
    // A null tile means there is nothing to tell, and then the gap above it must be left out too.
    if (QWidget* notes = notesTile()) {
        column->addSpacing(14);
        column->addWidget(notes);
    }
    column->addStretch(1);
    return body;
}

QWidget* UpdatesPage::updateTile()
{
    const Look look(false);
    // The name may be missing, and each label has a wording without it. With a name of "Oru 2" the
    // heading reads "Oru 2 is ready" and the button "Update now to Oru 2"; without one they read
    // "An update is ready" and "Update now".
    const std::optional<QString> name = updateName(m_status);
    auto* tile = new Tile(nullptr, {.strong = true, .radius = 20, .padding = {14, 14, 14, 14}});
    QVBoxLayout* column = tile->contentLayout();
    column->setSpacing(0);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new UpdateBadge(34, 10, 17), 0, Qt::AlignVCenter);
    head->addWidget(
        new OruText(name ? *name + QStringLiteral(" is ready") : QStringLiteral("An update is ready"),
                    look.serif(19)),
        1, Qt::AlignVCenter);
    column->addLayout(head);
    column->addSpacing(8);

    if (gate()) {
        // Made inside the page so it takes the window's light or dark form theme.
        auto* terms = new UpdateTermsGate(
            m_agreed,
            [this](bool ticked) {
                // The tick lives in the page, because the redraw it causes replaces this very gate
                // with a new one that is given m_agreed as its starting state.
                m_agreed = ticked;
                rebuild();
            },
            noticeVersion(), *m_opener, this);
        installGlassFormTheme(terms);
        column->addWidget(terms);
        column->addSpacing(8);
        // Until the box is ticked, and again while installing, the button gets no handler and is
        // drawn at half strength. agreeAndUpdate() tests the same two flags again.
        const bool ready = m_agreed && !m_installing;
        auto* agree = new AccentButton(
            {.label = m_installing ? QStringLiteral("Installing\u2026") : QStringLiteral("Agree and update"),
             .onTap = ready ? std::function<void()>([this] { run(agreeAndUpdate()); }) : nullptr,
             .height = 32,
             .radius = 10,
             .id = QStringLiteral("update-gate-install")});
        if (!ready)
            setWidgetOpacity(agree, 0.5);
        column->addWidget(agree, 0, Qt::AlignLeft);
    } else {
        column->addWidget(new OruText(kTakesAWhile, look.ui(12.5, {.role = ColorRole::Sub, .height = 1.45})));
        column->addSpacing(10);
        auto* actions = new QWidget;
        auto* flow = new FlowLayout(actions, 12);
        const QString label = m_updating ? QStringLiteral("Updating\u2026")
                              : name     ? QStringLiteral("Update now to ") + *name
                                         : QStringLiteral("Update now");
        auto* now = new AccentButton(
            {.label = label,
             .onTap = m_updating ? nullptr : std::function<void()>([this] { run(install()); }),
             .height = 32,
             .radius = 10,
             .id = QStringLiteral("update-now")});
        if (m_updating)
            setWidgetOpacity(now, 0.5);
        flow->addWidget(now);
        // Any value that isn't null brings up the link. Whether it is an address that may be
        // opened is decided in openNotes(), on the press.
        if (!member(m_status, "notes").is_null()) {
            const QString linkText = QStringLiteral("View full release notes");
            auto* text = new OruText(linkText, look.ui(12.5, {.role = ColorRole::Link, .weight = 600}));
            text->setWrap(false);
            // The Press around it is given the same words, so the inner text is hidden from
            // assistive tools to keep them from meeting it twice.
            text->setAccessibleHidden(true);
            // As tall as the button, so the link sits level with its label.
            auto* holder = new QWidget;
            holder->setFixedHeight(32);
            auto* line = new QHBoxLayout(holder);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(text, 0, Qt::AlignVCenter);
            flow->addWidget(new Press(
                holder, [this] { run(openNotes()); }, linkText));
        }
        column->addWidget(actions);
    }

    if (const std::optional<QString> text = textIfString(member(m_status, "notes_text"))) {
        column->addSpacing(10);
        column->addWidget(new OruText(*text, look.ui(12.5, {.role = ColorRole::Sub, .height = 1.45})));
    }
    return tile;
}

QWidget* UpdatesPage::macSection()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new SectionLabel(
        QStringLiteral("This Mac"), m_version.isEmpty()
                                        ? std::nullopt
                                        : std::optional<QString>(QStringLiteral("Oru Server ") + m_version)));

    std::vector<QWidget*> rows;
    SwitchRowOptions checks{.title = QStringLiteral("Check for updates"), .value = m_updateCheck};
    // Empty when the privacy status could not be had. The row then has neither subtitle nor
    // handler, as there is no known state to describe or to change from.
    if (m_updateCheck) {
        checks.subtitle = *m_updateCheck
                              ? QStringLiteral("On. Oru checks our version list and tells you when a new "
                                               "version is ready, or installs it if you chose automatic "
                                               "installs.")
                              : QStringLiteral("Off. Oru does not check on its own. You can still check by "
                                               "hand below.");
        // m_updateCheck is not touched here. setChecks() asks the server and then loads, so the
        // switch ends up where the server is.
        checks.onChanged = [this](bool on) { run(setChecks(on)); };
    }
    rows.push_back(new SwitchRow(checks));

    rows.push_back(new SwitchRow(
        {.title = QStringLiteral("Install updates automatically"),
         .subtitle = QStringLiteral(
             "Off: Oru tells you an update is ready and you install it. On: signed updates install on their "
             "own in the background, and only while an adult is on the home network, so someone is around "
             "if anything needs a hand."),
         .value = m_autoInstall,
         .onChanged = [this](bool on) {
             // Unlike the other two switches, this one changes at once, with no server answer to
             // wait for. The call is tied to the updater and not to the page, so leaving the page
             // doesn't cut it short.
             m_autoInstall = on;
             rebuild();
             if (m_updater)
                 detachFor(m_updater, m_updater->setAutoInstall(on), "updates");
         }}));

    // Switching is tested first because m_beta keeps its old value until the load that follows the
    // switch. An unknown m_beta gets the same text as off.
    QString betaLine;
    if (m_switching)
        betaLine = QStringLiteral("Making a backup first\u2026");
    else if (m_beta.value_or(false))
        betaLine = QStringLiteral("On. Vozur are open, and this Mac gets beta builds first. They may have "
                                  "problems, and you stay on beta until the next official release.");
    else
        betaLine = QStringLiteral(
            "Get new things first, like Vozur: small apps for your family that run on this Mac. Beta builds "
            "may have problems, and once on beta you stay until the next official release. Oru makes a "
            "backup before switching.");
    SwitchRowOptions beta{.title = QStringLiteral("Get beta updates"), .subtitle = betaLine, .value = m_beta};
    // Without a handler the row can't start a second switch while the backup and change are under
    // way, nor a change from an unknown state; setBeta() refuses both cases as well.
    if (m_beta && !m_switching)
        beta.onChanged = [this](bool on) { run(setBeta(on)); };
    rows.push_back(new SwitchRow(beta));

    auto* holder = new QWidget;
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(12, 10, 12, 10);
    line->addWidget(new SoftButton(
        {.label = m_checking ? QStringLiteral("Checking\u2026") : QStringLiteral("Check for updates now"),
         .onTap = [this] { run(checkNow()); },
         .height = 30,
         .busy = m_checking}));
    line->addStretch(1);
    rows.push_back(holder);

    column->addWidget(new Group(rows));
    return box;
}

// Either part is enough for a tile: no summary and two points gives the heading and two dotted
// lines. With neither it returns null and build() adds nothing.
QWidget* UpdatesPage::notesTile()
{
    const QString summary = optionalText(m_status, "current_notes_summary");
    const QStringList points = notePoints(m_status);
    if (summary.isEmpty() && points.isEmpty())
        return nullptr;
    const Look look(false);
    auto* tile = new Tile(nullptr, {.radius = 18, .padding = {14, 14, 14, 14}});
    QVBoxLayout* column = tile->contentLayout();
    column->setSpacing(0);
    column->addWidget(
        new OruText(QStringLiteral("What\u2019s new in this version"), look.ui(13.5, {.weight = 600})));
    if (!summary.isEmpty()) {
        column->addSpacing(6);
        column->addWidget(new OruText(summary, look.ui(12.5, {.height = 1.45, .weight = 500})));
    }
    for (const QString& point : points) {
        column->addSpacing(6);
        column->addWidget(new NotePoint(point));
    }
    return tile;
}

// --- flows
// --------------------------------------------------------------------------------------------------

QCoro::Task<> UpdatesPage::load()
{
    // Stays at its defaults on an engine without an updater; the server's answers are still read
    // and shown.
    AppVersion version;
    if (m_updater) {
        auto reading = awaitFor(this, m_updater->appVersion());
        std::optional<AppVersion> read = co_await std::move(reading);
        if (!read)
            co_return;
        version = std::move(*read);
    }
    const bool autoInstall = m_updater && m_updater->autoInstallEnabled();
    auto asking = awaitFor(this, m_bridge.state().client().updateStatus());
    std::optional<Value> status = co_await std::move(asking);
    if (!status)
        co_return;
    auto askingPrivacy = awaitFor(this, m_bridge.state().client().privacyStatus());
    // Two levels of empty: the outer one means the wait ended without a result, and the load
    // stops; the inner one means there is an answer but no privacy status, and the load goes on
    // with the check setting unknown.
    const std::optional<std::optional<OruPrivacyStatus>> privacy = co_await std::move(askingPrivacy);
    if (!privacy)
        co_return;

    // The fields are assigned only after all the waits, with no wait in between, so a redraw
    // during the load can't mix old and new answers.
    m_version = version.version;
    m_autoInstall = autoInstall;
    m_status = mapOrEmpty(*status);
    m_updateCheck = *privacy ? std::optional<bool>((*privacy)->updateCheck) : std::nullopt;
    const Value& beta = member(m_status, "beta_updates");
    // A missing or non-boolean value stays unknown rather than becoming false, which is what keeps
    // the beta switch without a handler.
    m_beta = beta.is_boolean() ? std::optional<bool>(beta.get<bool>()) : std::nullopt;
    m_loading = false;
    rebuild();
}

// The missing updater is reported by throwing, so install() handles it in the same catch as a
// request that failed.
QCoro::Task<> UpdatesPage::applyNow()
{
    if (!m_updater)
        throw std::runtime_error("no updater on this engine");
    auto applying = m_updater->applyNow();
    co_await std::move(applying);
}

QCoro::Task<> UpdatesPage::checkNow()
{
    // The refusals come before the busy guard, so a press that is turned down never flashes
    // "Checking…".
    if (offline()) {
        m_bridge.say(kOfflineText);
        co_return;
    }
    if (gate()) {
        m_bridge.say(
            QStringLiteral("This update comes with new terms. Read and agree to them to install it."));
        co_return;
    }
    if (m_checking)
        co_return;
    UpdatesBusy busy(this, &UpdatesPage::m_checking);
    // The guard already exists here, so its destructor takes "Checking…" down as the exception
    // leaves.
    if (!m_updater)
        throw std::runtime_error("no updater on this engine");
    // "Checking…" lasts until the layer says what it found; an update on its way shows through the load.
    const Timings& timings = m_bridge.state().timings();
    auto checking =
        awaitFor(this, m_updater->checkNowForOutcome(m_bridge.state().clock(), timings.updateCheckLimit));
    const std::optional<QString> found = co_await std::move(checking);
    if (!found)
        co_return;
    // Cleared before the message, so the button is free again by the time the result is told.
    busy.release();
    if (*found == QLatin1String("none")) {
        // The card above already says what the server offers; "up to date" would deny it.
        if (!available())
            m_bridge.say(BridgeUpdates::kUpToDateText);
    } else if (*found != QLatin1String("downloading")) {
        // Reached for any outcome other than "none" and "downloading", which adds no message of
        // its own.
        m_bridge.say(BridgeUpdates::kCheckFailedText);
    }
}

QCoro::Task<> UpdatesPage::install()
{
    if (offline()) {
        m_bridge.say(kOfflineText);
        co_return;
    }
    if (m_updating)
        co_return;
    // Set by hand and not through UpdatesBusy: after a successful request the flag must stay up
    // when this flow ends. The stage report or the reset timer takes it down later.
    m_updating = true;
    rebuild();
    std::exception_ptr failure;
    try {
        auto applying = awaitFor(this, applyNow());
        if (!co_await std::move(applying))
            co_return;
    } catch (const WaitCancelled&) {
        // A cancelled wait is not a failed update, so it passes on without the log line and the
        // message below. This handler must stay ahead of the catch-all.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    m_resetTimer->stop();
    if (failure) {
        // Never left on "Updating…" for minutes when nothing was started.
        log(QStringLiteral("update not started: ") + exceptionText(failure));
        m_updating = false;
        rebuild();
        m_bridge.say(BridgeUpdates::kUpdateNotStartedText);
        co_return;
    }
    m_resetTimer->start(m_bridge.state().timings().updatingFlagClear);
    m_bridge.say(QStringLiteral("Updating now. ") + kTakesAWhile);
}

QCoro::Task<> UpdatesPage::agreeAndUpdate()
{
    if (!m_agreed || m_installing)
        co_return;
    // Once agreed, the terms gate and the install are the updater's due whether or not the page stays;
    // only what is shown needs the page.
    const Owner shown = shownPage(this);
    // Taken before the first wait, because the page may be gone after any of them and its members
    // can't be read then.
    ShellBridge& bridge = m_bridge;
    const QPointer<OruUpdater> updater(m_updater);
    UpdatesBusy busy(this, &UpdatesPage::m_installing);
    auto accepting = awaitOrDrop(
        &bridge, bridge.state().client().acceptPrivacy(noticeVersion().value_or(0), std::nullopt));
    // An empty answer means accepted; a text is the reason for refusal. The server has to accept
    // before the updater's gate is cleared, so a refusal leaves the updater untouched.
    const std::optional<QString> refused = co_await std::move(accepting);
    if (refused) {
        // The box stays ticked, so the button can be pressed again.
        busy.release();
        if (shown)
            bridge.say(*refused);
        co_return;
    }

    bool started = false;
    try {
        // Tested after the wait, since the updater may have gone in the meantime. The throw joins
        // the catch below, which leaves started false.
        if (!updater)
            throw std::runtime_error("no updater on this engine");
        auto clearing = awaitOrDrop(updater.data(), updater->setTermsGate(0));
        co_await std::move(clearing);
        auto applying = awaitOrDrop(updater.data(), updater->applyNow());
        co_await std::move(applying);
        started = true;
    } catch (const WaitCancelled&) {
        throw;
    } catch (...) {
        log(QStringLiteral("update not started: ") + exceptionText(std::current_exception()));
    }
    busy.release();
    if (!shown)
        co_return;
    bridge.say(started ? QStringLiteral("Thank you. The update is installing now.")
                       : BridgeUpdates::kUpdateNotStartedText);
    // Runs whether or not the install started, so the tile shows what the server now says about
    // the terms. load() is a call on the page, hence the test of shown before it.
    auto loading = awaitFor(shown, load());
    co_await std::move(loading);
}

QCoro::Task<> UpdatesPage::setChecks(bool on)
{
    const Owner shown = shownPage(this);
    ShellBridge& bridge = m_bridge;
    const QPointer<OruUpdater> updater(m_updater);
    auto sending = awaitOrDrop(&bridge, bridge.state().client().setUpdateCheck(on));
    // If the server turns down a change to on, the updater is not told, load() reads the old
    // setting back into the switch, and the message says it couldn't be saved.
    const bool accepted = co_await std::move(sending);
    // The updater follows what the server took, whether or not the page stays.
    if (accepted && updater) {
        auto telling = awaitOrDrop(updater.data(), updater->setAutomaticChecks(on));
        co_await std::move(telling);
    }
    if (!shown)
        co_return;
    // The switch shows what the server now holds, whatever the answer was.
    auto loading = awaitFor(shown, load());
    if (!co_await std::move(loading))
        co_return;
    if (!accepted)
        bridge.say(kCouldNotSave);
    else
        bridge.say(on ? QStringLiteral("Update checks on.") : QStringLiteral("Update checks off."));
}

QCoro::Task<> UpdatesPage::setBeta(bool on)
{
    if (m_switching || !m_beta)
        co_return;
    const Owner shown = shownPage(this);
    ShellBridge& bridge = m_bridge;
    const QPointer<OruUpdater> updater(m_updater);
    // Declared outside the block so the answer outlives the busy guard. The block's end redraws
    // the row with m_beta unchanged, so after a refusal the switch is back at its old state
    // without a load.
    std::optional<QString> refused;
    {
        UpdatesBusy busy(this, &UpdatesPage::m_switching);
        auto sending = awaitOrDrop(&bridge, bridge.state().client().setBetaUpdates(on));
        refused = co_await std::move(sending);
    }
    if (refused) {
        if (shown)
            bridge.say(*refused);
        co_return;
    }
    // The updater's channel and the Vozur tab follow the server whether or not the page stays.
    if (updater) {
        auto telling = awaitOrDrop(updater.data(), updater->setBetaUpdates(on));
        co_await std::move(telling);
    }
    // The beta channel decides whether the dashboard shows the Vozur tab.
    auto listing = awaitOrDrop(&bridge, bridge.state().client().nooks());
    // With no answer the list already held stays in place, and the flow still goes on to load and
    // report.
    std::optional<Value> nooks = co_await std::move(listing);
    if (nooks)
        bridge.family().setNooks(std::move(*nooks));
    if (!shown)
        co_return;
    auto loading = awaitFor(shown, load());
    if (!co_await std::move(loading))
        co_return;
    bridge.say(on ? QStringLiteral("Beta updates on. Oru made a backup first, and Vozur now has its own tab. "
                                   "Beta builds may have problems, and you stay on beta until the next "
                                   "official release.")
                  : QStringLiteral("Beta updates off. Vozur you've added keep working, but you can't add new "
                                   "ones. You stay on the version you have until the next official "
                                   "release."));
}

QCoro::Task<> UpdatesPage::openNotes()
{
    const Owner shown = shownPage(this);
    const Value& notes = member(m_status, "notes");
    const QString text = notes.is_null() ? QString() : textOf(notes);
    // Strict parsing makes a malformed text an invalid address instead of repairing it into some
    // other one.
    const QUrl address(text, QUrl::StrictMode);
    // Only the maker's own release notes are ever opened.
    if (!text.isEmpty() && isOurReleaseNotesLink(address)) {
        auto opening = awaitFor(shown, platformHooks(m_bridge).openUrl(address));
        // Three results: empty means the wait ended and nothing is said, true means the notes
        // opened, and false falls through to the message below, which also serves a missing or
        // foreign address.
        const std::optional<bool> opened = co_await std::move(opening);
        if (!opened || *opened)
            co_return;
    }
    m_bridge.say(QStringLiteral("Couldn\u2019t open the release notes."));
}

QWidget* makeUpdatesPage(ShellBridge& bridge, const QString&)
{
    // Made without a parent, so whoever calls this has to place or delete the page. The route is
    // not used.
    return new UpdatesPage(bridge);
}

} // namespace oru
