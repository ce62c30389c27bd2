/*
 * Builds the troubleshooting cards and keeps them current by sending numbered requests through one
 * request function. Each answer is merged into a single stored value, and the tiles and check rows
 * are then rebuilt from it, so what is shown follows from that value and two flags for a running
 * check and a running save. The constructor creates the cards before the first redraw, since
 * redrawing uses their widgets, then starts a visible check and the timer for quiet ones.
 * Restarting, saving a report and mailing support are coroutines of their own that leave the
 * stored value alone.
 */
#include "troubleshooting_view.h"

#include "app/core/health.h"
#include "app/core/product_settings.h"
#include "app/shell/cards/tile.h"
#include "app/shell/controls/loader.h"
#include "app/shell/controls/soft_button.h"
#include "app/shell/glass/glass_dialog.h"
#include "app/shell/glass/shell_toast.h"
#include "app/shell/layout/flow_layout.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "app/windows/popout_parts.h"
#include "engine/detach.h"
#include "engine/lifetime.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace oru {

namespace {

// Keeps the color role rather than a color and looks it up on each paint, so a repaint picks up
// the look in force at that moment.
class Dot : public QWidget {
public:
    explicit Dot(ColorRole role) : m_role(role) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Look::of(this).color(m_role));
        p.drawEllipse(QRectF(rect()));
    }

private:
    ColorRole m_role;
};

// A detail that is only a time (the last backup's) is worded like every other time the app shows.
QWidget* checkRow(const Value& check, const Clock& clock)
{
    // The "ok" entry has three outcomes: true is healthy, false needs a look, and a missing or
    // non-boolean value counts as not in use. The type is tested before get<bool>(), so null or
    // text is never read as a boolean.
    const Value& ok = member(check, "ok");
    ColorRole dot = ColorRole::Idle;
    ColorRole detailRole = ColorRole::Sub;
    QString state = QStringLiteral("not in use");
    if (ok.is_boolean() && ok.get<bool>()) {
        dot = ColorRole::Ok;
        state = QStringLiteral("healthy");
    } else if (ok.is_boolean()) {
        dot = ColorRole::Warn;
        detailRole = ColorRole::WarnText;
        state = QStringLiteral("needs a look");
    }
    const QString label = textOf(member(check, "label"));
    const QString raw = textOf(member(check, "detail"));
    // When clockOrDay returns nothing, the detail is shown exactly as it came, untrimmed.
    const QString worded = clockOrDay(raw.trimmed(), clock);
    const QString detail = worded.isEmpty() ? raw : worded;
    const Look look(false);

    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* dotBox = new QWidget;
    auto* dotLayout = new QVBoxLayout(dotBox);
    // The 5 px margin puts the center of the 8 px dot 9 px below the top of the row, so it sits by
    // the first line of text even when a long detail wraps.
    dotLayout->setContentsMargins(0, 5, 0, 0);
    dotLayout->addWidget(new Dot(dot));
    dotLayout->addStretch();
    layout->addWidget(dotBox, 0, Qt::AlignTop);
    auto* labelText = new OruText(label, look.ui(13, {.role = ColorRole::Text, .weight = 600}));
    labelText->setFixedWidth(146);
    // Label and detail are hidden from screen readers because the row's own accessible name speaks
    // both; otherwise they would be read twice.
    labelText->setAccessibleHidden(true);
    layout->addWidget(labelText, 0, Qt::AlignTop);
    auto* detailText = new OruText(detail, look.ui(12.5, {.role = detailRole, .height = 1.4}));
    detailText->setAccessibleHidden(true);
    layout->addWidget(detailText, 1, Qt::AlignTop);

    auto* line = new HairlineBox(row);
    line->setObjectName(QStringLiteral("oruCheckRow"));
    // The state is spelled out here because on screen only color tells it. A label "Backup" with
    // ok false and detail "Disk full" reads "Backup, needs a look. Disk full".
    line->setAccessibleName(label + QStringLiteral(", ") + state + QStringLiteral(". ") + detail);
    return line;
}

QWidget* statTile(const StatTile& tile)
{
    const Look look(false);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* label = new OruText(tile.label, look.ui(11.5, {.role = ColorRole::Sub, .weight = 600}));
    label->setWrap(false);
    layout->addWidget(label);
    layout->addSpacing(2);
    auto* value = new OruText(tile.value, look.ui(19, {.role = ColorRole::Text, .weight = 600}));
    value->setFitWidth(true);
    layout->addWidget(value);
    auto* sub = new OruText(tile.sub, look.ui(11.5, {.role = ColorRole::Sub}));
    sub->setMaxLines(2); // a long chip name runs onto a second line instead of being cut
    layout->addWidget(sub);
    for (OruText* t : {label, value, sub}) {
        t->setAccessibleHidden(true);
        // Ignoring the width hint, here and on the box below, lets the tiles share the row by
        // their equal stretch; otherwise a long value would widen its tile at the cost of the
        // others.
        t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    auto* box = new Tile(body, {.radius = 16, .padding = QMargins(12, 10, 12, 10)});
    box->setAccessibleName(tile.label + QStringLiteral(": ") + tile.value + QStringLiteral(". ") + tile.sub);
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return box;
}

OruText* bodyText(const QString& text, double size, double height)
{
    return new OruText(text, Look(false).ui(size, {.role = ColorRole::Sub, .height = height}));
}

OruText* titleText(const QString& text, double size)
{
    return new OruText(text, Look(false).ui(size, {.role = ColorRole::Text, .weight = 600}));
}

// Empties a layout for rebuilding. takeAt hands the item to the caller, so it is deleted here,
// while its widget goes through deleteLater and stays valid until control returns to the event
// loop. Only widgets placed directly in the layout are removed; those inside a nested layout would
// be left behind.
void clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
}

} // namespace

// Works out the next stored value without touching the view, so the caller must assign the result.
// An empty optional means nothing has been read yet, while an empty object means a check was tried
// and failed; redrawChecks shows a spinner for the first and an error text for the second.
std::optional<Value> mergeTroubleshooting(const std::optional<Value>& data, const Value& reply, bool quiet,
                                          bool stale)
{
    // A reply older than what is shown changes nothing but the checks a visible run read: a late failure
    // must not wipe the figures a newer reply gave, yet its checks are unread, never "checked just now".
    if (!isTrue(member(reply, "ok"))) {
        // A failed timed refresh goes unnoticed: the last good tiles and checks stay.
        if (quiet)
            return data;
        // A visible check that failed and is not outdated clears everything, tiles included. The
        // same happens if there is nothing older to keep.
        if (!stale || !data)
            return Value::object();
        Value kept = *data;
        // Without "health" redrawChecks finds no checks and shows its error text, while the newer
        // metrics and hardware remain.
        kept.erase("health");
        return kept;
    }
    if (quiet && stale)
        return data;
    // A quiet reply that arrives before anything is stored skips this branch and is taken whole,
    // health checks included.
    if (quiet && data) {
        Value kept = *data;
        kept["metrics"] = member(reply, "metrics");
        kept["hardware"] = member(reply, "hardware");
        return kept;
    }
    Value whole = reply;
    // A check that comes back after a newer timed refresh keeps the newer tiles.
    if (stale && data && data->contains("metrics")) {
        // Say visible check 4 is answered after timed refresh 5: the health checks come from 4,
        // the metrics and hardware from 5.
        whole["metrics"] = member(*data, "metrics");
        whole["hardware"] = member(*data, "hardware");
    }
    return whole;
}

TroubleshootingView::TroubleshootingView(PopoutRequest request, Clock& clock, const Timings& timings,
                                         QWidget* parent)
    : QWidget(parent), m_request(std::move(request)), m_clock(clock), m_timings(timings)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new PopoutScroll;
    outer->addWidget(scroll);
    QVBoxLayout* column = scroll->column();
    const Look look(false);

    auto* heading = new OruText(QStringLiteral("This Mac right now"),
                                look.ui(12, {.role = ColorRole::Sub, .weight = 600}));
    auto* headingBox = new QWidget;
    auto* headingLayout = new QVBoxLayout(headingBox);
    headingLayout->setContentsMargins(4, 0, 4, 6);
    headingLayout->addWidget(heading);
    column->addWidget(headingBox);

    m_tiles = new QHBoxLayout;
    m_tiles->setSpacing(8);
    column->addLayout(m_tiles);
    column->addSpacing(12);

    column->addWidget(buildHealthCheck());
    column->addSpacing(12);
    column->addWidget(buildRestart());
    column->addSpacing(12);
    column->addWidget(buildReport());
    column->addStretch(1);

    // The view is the timer's parent and deletes it; the destructor only has to stop it.
    m_poll = new Timer(m_clock, this);
    connect(m_poll, &Timer::timeout, this, [this] { run(true); });

    // From here on redraw may run, because the tile row, the check list, the button and the pill
    // all exist. Nothing is stored yet, so this first pass shows the spinner.
    redraw();
    run(false);
    m_poll->start(m_timings.troubleshootingRefresh);
}

// The health check: one row per part, and "Run again".
QWidget* TroubleshootingView::buildHealthCheck()
{
    auto* health = new QWidget;
    auto* healthLayout = new QVBoxLayout(health);
    healthLayout->setContentsMargins(0, 0, 0, 0);
    healthLayout->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->addWidget(titleText(QStringLiteral("Health check"), 14), 1, Qt::AlignVCenter);
    m_runAgain =
        new SoftButton({.label = QStringLiteral("Run again"), .onTap = [this] { run(false); }, .height = 28});
    top->addWidget(m_runAgain, 0, Qt::AlignVCenter);
    healthLayout->addLayout(top);
    auto* explain = bodyText(
        QStringLiteral("One row per part of Oru. Green is healthy, amber needs a look, gray is not in use."),
        12, 1.45);
    auto* explainBox = new QWidget;
    auto* explainLayout = new QVBoxLayout(explainBox);
    explainLayout->setContentsMargins(0, 4, 0, 6);
    explainLayout->addWidget(explain);
    healthLayout->addWidget(explainBox);
    m_checks = new QVBoxLayout;
    m_checks->setSpacing(0);
    healthLayout->addLayout(m_checks);
    return new Tile(health, {.radius = 18, .padding = QMargins(14, 12, 14, 10)});
}

QWidget* TroubleshootingView::buildRestart()
{
    auto* restartBody = new QWidget;
    auto* restartRow = new QHBoxLayout(restartBody);
    restartRow->setContentsMargins(0, 0, 0, 0);
    restartRow->setSpacing(12);
    auto* restartText = new QVBoxLayout;
    restartText->setSpacing(2);
    restartText->addWidget(titleText(QStringLiteral("Restart Oru Server"), 13.5));
    restartText->addWidget(
        bodyText(QStringLiteral("Fixes most stuck parts. Phones reconnect on their own."), 12, 1.4));
    restartRow->addLayout(restartText, 1);
    restartRow->addWidget(new SoftButton({.label = QStringLiteral("Restart"),
                                          .onTap = [this] { detach(restart(), "troubleshooting"); },
                                          .height = 30}),
                          0, Qt::AlignVCenter);
    return new Tile(restartBody, {.radius = 18, .padding = QMargins(14, 12, 14, 12)});
}

// Saving a diagnostics report and mailing support.
QWidget* TroubleshootingView::buildReport()
{
    auto* report = new QWidget;
    auto* reportLayout = new QVBoxLayout(report);
    reportLayout->setContentsMargins(0, 0, 0, 0);
    reportLayout->setSpacing(0);
    reportLayout->addWidget(titleText(QStringLiteral("Report a problem"), 14));
    reportLayout->addSpacing(8);
    reportLayout->addWidget(bodyText(
        QStringLiteral(
            "Save a diagnostics report (versions, subsystem states, and the recent server log; never "
            "anything anyone wrote), then send it to support with a note about what happened."),
        12.5, 1.45));
    reportLayout->addSpacing(10);
    auto* buttons = new QWidget;
    auto* flow = new FlowLayout(buttons, 8);
    // The pill is created without an action; redraw gives it one and takes it away while a save is
    // running.
    m_savePill = accentPill(QStringLiteral("Save diagnostics report"));
    flow->addWidget(m_savePill);
    auto* emailButton = new SoftButton({.label = QStringLiteral("Email support"),
                                        .onTap = [this] { detach(email(), "troubleshooting"); },
                                        .height = 30});
    emailButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    flow->addWidget(emailButton);
    reportLayout->addWidget(buttons);
    return new Tile(report, {.radius = 18, .padding = QMargins(14, 12, 14, 14)});
}

TroubleshootingView::~TroubleshootingView()
{
    // A child timer is deleted by the base class destructor, after this class's fields are gone,
    // so it is stopped here while its callback could still use them.
    m_poll->stop();
}

void TroubleshootingView::run(bool quiet)
{
    detach(runCheck(quiet), "troubleshooting");
}

// Sends one request and merges its answer. Several may be in flight at once, since a timed refresh
// doesn't wait for a visible check, so replies can arrive in a different order than they were
// sent.
QCoro::Task<> TroubleshootingView::runCheck(bool quiet)
{
    if (!quiet) {
        m_checking = true;
        redraw();
    }
    // The number is kept in a local because m_sent may move on while this coroutine waits.
    const quint64 number = ++m_sent;
    // The timed refresh says it is quiet, so the main engine does not count it as the user's activity.
    Value args = quiet ? Value{{"quiet", true}} : Value::object();
    auto asking = askFor(this, m_request, QStringLiteral("troubleshooting"), std::move(args));
    auto answer = co_await std::move(asking);
    // Without an answer no member is touched again, since the view may have been destroyed during
    // the wait.
    if (!answer)
        co_return;
    Value reply = std::move(*answer);
    // If 4 and 5 are sent and 5 is applied first, m_applied is 5 and reply 4 is stale because 4 <
    // 5.
    const bool stale = number < m_applied;
    m_data = mergeTroubleshooting(m_data, reply, quiet, stale);
    // Only a successful reply moves the mark. If 5 fails while the mark is 3, a later success of 4
    // still counts as current and is shown.
    if (isTrue(member(reply, "ok")) && !stale)
        m_applied = number;
    // A quiet reply leaves the flag alone, so it can't end the "Checking…" of a visible check
    // still under way.
    if (!quiet)
        m_checking = false;
    redraw();
}

QCoro::Task<> TroubleshootingView::restart()
{
    auto asking =
        awaitFor(this, confirmGlass(this, {.title = QStringLiteral("Restart Oru Server?"),
                                           .body = QStringLiteral("Oru stops for a moment and starts again. "
                                                                  "Phones reconnect on their own. You’ll "
                                                                  "sign in again on this Mac."),
                                           .confirmLabel = QStringLiteral("Restart")}));
    auto confirmed = co_await std::move(asking);
    // Two cases stop here: no answer came at all, or the dialog was answered with no.
    if (!confirmed || !*confirmed)
        co_return;
    auto sending = awaitFor(this, m_request(QStringLiteral("restartServer"), Value::object()));
    co_await std::move(sending);
}

QCoro::Task<> TroubleshootingView::save()
{
    // Set before the redraw, which then takes the pill's action away so that a second click
    // doesn't start another save.
    m_saving = true;
    redraw();
    auto asking = askFor(this, m_request, QStringLiteral("saveReport"), Value::object());
    auto answer = co_await std::move(asking);
    if (!answer)
        co_return;
    Value reply = std::move(*answer);
    // Cleared on success and failure alike, so the redraw makes the pill usable again before the
    // toast appears.
    m_saving = false;
    redraw();
    shellToast(this, isTrue(member(reply, "ok")) ? QStringLiteral("Report saved to Downloads.")
                                                 : QStringLiteral("Couldn’t save the report."));
}

QCoro::Task<> TroubleshootingView::email()
{
    auto asking = askFor(this, m_request, QStringLiteral("emailSupport"), Value::object());
    auto answer = co_await std::move(asking);
    if (!answer)
        co_return;
    Value reply = std::move(*answer);
    // Success shows nothing here; only a failure gives the address to write to by hand.
    if (!isTrue(member(reply, "ok")))
        shellToast(this, QStringLiteral("Email ") + settings::kSupportEmailAddress +
                             QStringLiteral(" and attach the saved report."));
}

// Brings the whole view in line with the stored value and the flags. Tiles and rows are thrown
// away and rebuilt each time, so no pointer to one of them may be kept across a call.
void TroubleshootingView::redraw()
{
    m_runAgain->setLabel(m_checking ? QStringLiteral("Checking…") : QStringLiteral("Run again"));
    m_runAgain->setBusy(m_checking);
    if (m_saving)
        setAccentPill(m_savePill, QStringLiteral("Saving…"), {});
    else
        setAccentPill(m_savePill, QStringLiteral("Save diagnostics report"),
                      [this] { detach(save(), "troubleshooting"); });
    redrawTiles();
    redrawChecks();
}

void TroubleshootingView::redrawTiles()
{
    const Value empty = Value::object();
    // Both choices are named objects, so the reference copies nothing and stays valid to the end
    // of the method. With no data the tiles are still built, from empty maps.
    const Value& data = m_data ? *m_data : empty;
    const QList<StatTile> tiles =
        statTiles(mapOrEmpty(member(data, "metrics")), mapOrEmpty(member(data, "hardware")));
    clear(m_tiles);
    for (const StatTile& tile : tiles)
        m_tiles->addWidget(statTile(tile), 1);
}

void TroubleshootingView::redrawChecks()
{
    clear(m_checks);
    // Nothing has been stored yet, which differs from a failed check: that leaves an object
    // without checks and reaches the error text below.
    if (!m_data) {
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(18, 18, 18, 18);
        auto* spinner = new OruSpinner(std::nullopt);
        spinner->setFixedSize(36, 36);
        layout->addWidget(spinner, 0, Qt::AlignCenter);
        m_checks->addWidget(box);
        return;
    }
    std::vector<Value> checks;
    if (const Value* list = asList(member(member(*m_data, "health"), "checks"))) {
        // An entry that is not an object still gets its row, as an empty object, and so appears
        // gray as not in use.
        for (const Value& item : *list)
            checks.push_back(item.is_object() ? item : Value::object());
    }
    // Covers a failed reply, a "health" entry that was removed and a list with no entries.
    // Returning here also keeps "Checked just now" from appearing under the error.
    if (checks.empty()) {
        m_checks->addWidget(
            new HairlineBox(bodyText(QStringLiteral("Couldn’t read the health checks. The server may be "
                                                    "restarting; try Run again in a moment."),
                                     12.5, 1.4)));
        return;
    }
    for (const Value& check : checks)
        m_checks->addWidget(checkRow(check, m_clock));
    // During a repeated check the earlier rows stay visible, and this line tells that they are
    // being renewed.
    auto* closing = new OruText(m_checking ? QStringLiteral("Checking…") : QStringLiteral("Checked just now"),
                                Look(false).ui(11.5, {.role = ColorRole::Sub}));
    m_checks->addWidget(new HairlineBox(closing, 6));
}

} // namespace oru
