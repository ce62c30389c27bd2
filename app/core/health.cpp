/*
 * Turns raw server status into the words shown to the user: an overall health with problems and
 * chips, three stat tiles, and a delivery line per connected family. computeHealth gathers
 * problems and chips first and then picks the headline from them, offline mode coming before
 * problems and problems before "good". isStuck is shared by the problem list and the delivery
 * line, so both agree on when a family needs attention. Times are read through the given Clock,
 * and the functions keep no state between calls. Missing or mistyped values mostly lead to a text
 * being left out or replaced.
 */
#include "health.h"

#include "app/client/iso_date.h"
#include "app/core/number_text.h"
#include "engine/clock.h"

namespace oru {

namespace {

const QString kFallbackModelName = QStringLiteral("Oru’s model");
const QString kDash = QStringLiteral("–");

Value optionalTextOrNull(const std::optional<QString>& text)
{
    return text ? textValue(*text) : Value(nullptr);
}

// Non-empty text under `key`, else nothing: an empty server text words like a missing one.
std::optional<QString> nonEmptyText(const Value& map, std::string_view key)
{
    auto text = textIfString(member(map, key));
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QDateTime> readTime(const QString& text, const Clock& clock)
{
    return parseIsoDateTime(text, clock.timeZone());
}

QString waitingText(qint64 n)
{
    return n == 1 ? QStringLiteral("1 message waiting")
                  : QString::number(n) + QStringLiteral(" messages waiting");
}

// The model info's display name comes first, then the name in the status, then the fixed fallback.
// Empty names are passed over like missing ones.
QString modelName(const HealthInputs& in)
{
    if (in.model && !in.model->activeDisplayName.isEmpty())
        return in.model->activeDisplayName;
    return nonEmptyText(in.status, "model_display_name").value_or(kFallbackModelName);
}

// Only "stopped" and "recovering" are problems. A missing state matches neither, and "waking" is
// left to computeHealth, which words it in the good line.
std::optional<Problem> runtimeProblem(const HealthInputs& in)
{
    const std::optional<QString> state = textIfString(member(member(in.status, "runtime"), "state"));
    // Stopped means Oru has given up on its own, so this problem carries a restart action;
    // recovering offers none.
    if (state == QStringLiteral("stopped")) {
        return Problem{
            QStringLiteral("runtime-stopped"), QStringLiteral("Oru’s brain stopped"),
            QStringLiteral("It kept failing to start, so Oru stopped trying. Oru can’t answer until "
                           "it’s restarted."),
            QStringLiteral("restartRuntime"), QStringLiteral("Restart")};
    }
    if (state == QStringLiteral("recovering")) {
        return Problem{QStringLiteral("runtime"), QStringLiteral("Oru’s brain is having trouble"),
                       QStringLiteral("Oru is restarting it on its own. Replies may fail until it’s back."),
                       std::nullopt, std::nullopt};
    }
    return std::nullopt;
}

Problem modelMissingProblem(const OruModelInfo& model, const QString& name)
{
    Problem p;
    p.id = QStringLiteral("model-missing");
    p.title = name + QStringLiteral(" isn’t on this Mac yet");
    const QString kept = QStringLiteral(" Your memories, conversations, and settings are all here.");
    // While a download is running there is no action, so the button can't be offered a second
    // time.
    if (model.pull) {
        p.body = QStringLiteral("Downloading now. Oru can answer as soon as it’s done.") + kept;
        return p;
    }
    p.body = QStringLiteral("Oru can’t answer until its model is downloaded.") + kept;
    p.action = QStringLiteral("downloadModel");
    const auto version = model.activeVersionInfo();
    // An unknown version counts as size 0, and the label is then just "Download" with no figure.
    const double size = version ? version->sizeGb : 0;
    p.actionLabel = size > 0 ? QStringLiteral("Download ") + gbText(size) + QStringLiteral(" GB")
                             : QStringLiteral("Download");
    return p;
}

std::optional<Problem> backupProblem(const Value& backup, const Clock& clock)
{
    const Value& last = member(backup, "last_result");
    if (!last.is_object())
        return std::nullopt;
    // Only an explicit false is a failed backup. A missing or non-boolean value reports nothing.
    const Value& ok = member(last, "ok");
    if (!ok.is_boolean() || ok.get<bool>())
        return std::nullopt;
    Problem p;
    // Any kind other than "manual", a missing one included, is worded as last night's backup.
    p.id = QStringLiteral("backup");
    p.title = textIfString(member(last, "kind")) == QStringLiteral("manual")
                  ? QStringLiteral("The last backup didn’t finish")
                  : QStringLiteral("Last night’s backup didn’t finish");
    p.body = nonEmptyText(last, "reason").value_or(QStringLiteral("The backup couldn’t be saved."));
    // clockOrDay gives an empty text for a missing or unreadable time, and the "Tried" sentence is
    // then dropped.
    const QString tried = clockOrDay(textIfString(member(last, "at")).value_or(QString()), clock);
    if (!tried.isEmpty())
        p.body += QStringLiteral(" Tried ") + tried + QLatin1Char('.');
    p.body += QStringLiteral(" Your family’s memories are safe; the newest copy is older than it should be.");
    p.action = QStringLiteral("backupNow");
    p.actionLabel = QStringLiteral("Back up now");
    return p;
}

// Folds the stuck families into one problem. Two of them with 3 and 1 undelivered give "Messages
// to 2 connected families are waiting" and "4 messages haven’t"; a single one is called by its
// name.
std::optional<Problem> deliveriesProblem(const QList<OruConnectedFamily>& families, const Clock& clock)
{
    // These pointers refer into the caller's list, so they are good only while that list is
    // unchanged, which holds for this call.
    QList<const OruConnectedFamily*> stuck;
    qint64 waiting = 0;
    for (const OruConnectedFamily& f : families) {
        if (isStuck(f, clock)) {
            stuck.append(&f);
            waiting += f.undelivered;
        }
    }
    if (stuck.isEmpty())
        return std::nullopt;
    const QString who = stuck.size() == 1
                            ? stuck.front()->familyName
                            : QString::number(stuck.size()) + QStringLiteral(" connected families");
    const QString count = waiting == 1 ? QStringLiteral("1 message hasn’t")
                                       : QString::number(waiting) + QStringLiteral(" messages haven’t");
    return Problem{QStringLiteral("deliveries"),
                   QStringLiteral("Messages to ") + who + QStringLiteral(" are waiting"),
                   count + QStringLiteral(" reached them yet. Oru keeps trying on its own; nothing is lost."),
                   std::nullopt, std::nullopt};
}

// The order of the checks is the order of the list. When there is just one problem, computeHealth
// uses its title and body as the headline, so both must make sense standing alone.
QList<Problem> collectProblems(const HealthInputs& in, bool offline, const QString& name, const Clock& clock)
{
    QList<Problem> problems;
    // A missing model hides the runtime problem, so at most one of the two is listed.
    if (in.model && !in.model->activeDownloaded) {
        problems.append(modelMissingProblem(*in.model, name));
    } else if (auto runtime = runtimeProblem(in)) {
        problems.append(*runtime);
    }

    // Reported only if away access is wanted, a relay is configured and the status has loaded. In
    // offline mode the lack of a connection is expected and is not a problem.
    if (in.remote && in.remote->loaded && in.remote->remoteAccess && in.remote->relayConfigured &&
        !in.remote->remoteReady && !offline) {
        problems.append(
            {QStringLiteral("away"), QStringLiteral("Away-from-home access isn’t working"),
             QStringLiteral("Phones away from home can’t reach Oru right now. Oru keeps trying on "
                            "its own."),
             std::nullopt, std::nullopt});
    }
    if (auto backup = backupProblem(in.backup, clock))
        problems.append(*backup);
    if (auto deliveries = deliveriesProblem(in.families, clock))
        problems.append(*deliveries);
    if (isTrue(member(in.status, "safety_check_off"))) {
        problems.append(
            {QStringLiteral("safety-check"), QStringLiteral("A safety check is turned off"),
             QStringLiteral("Oru normally makes sure it only works with its own parts on this Mac, so "
                            "no other app can pretend to be one. That check is off right now. If you "
                            "didn’t turn it off yourself, turn it back on."),
             QStringLiteral("turnSafetyCheckOn"), QStringLiteral("Turn back on")});
    }
    // Needs a Mac that supports the setting and a sleep time above 0. A missing time counts as 0,
    // which means no problem.
    const Value& power = member(in.status, "power");
    if (isTrue(member(power, "supported")) && realNumber(member(power, "sleep_minutes")).value_or(0) > 0) {
        problems.append(
            {QStringLiteral("sleep"), QStringLiteral("This Mac goes to sleep"),
             QStringLiteral("While it sleeps, no one can reach Oru. Keep it awake while it’s plugged "
                            "in."),
             QStringLiteral("keepAwake"), QStringLiteral("Keep it awake")});
    }
    return problems;
}

QStringList collectChips(const HealthInputs& in, bool offline, const Clock& clock)
{
    QStringList chips;
    // Offline mode comes first: the chip says off even if remote access is turned on in the
    // settings.
    if (offline) {
        chips.append(QStringLiteral("Away access off"));
    } else if (in.remote && in.remote->loaded) {
        const OruRemoteStatus& r = *in.remote;
        // Ready, or without a relay configured, counts as on. This matches collectProblems, which
        // doesn't report a missing relay either, so the "not working" chip goes with the "away"
        // problem.
        if (!r.remoteAccess)
            chips.append(QStringLiteral("Away access off"));
        else if (r.remoteReady || !r.relayConfigured)
            chips.append(QStringLiteral("Away access on"));
        else
            chips.append(QStringLiteral("Away access not working"));
    }
    // This reads "last", while backupProblem reads "last_result". A failed attempt can therefore
    // stand beside a chip that gives the age of the last backup.
    const Value& last = member(in.backup, "last");
    if (last.is_object()) {
        const QString ago = agoShort(textIfString(member(last, "created_at")), clock);
        if (!ago.isEmpty())
            chips.append(QStringLiteral("Backed up ") + ago);
    }
    return chips;
}

} // namespace

// Both action keys are always written, as null when there is no action, so a reader can count on
// them being there.
Value Problem::toJson() const
{
    return Value{{"id", toStd(id)},
                 {"title", toStd(title)},
                 {"body", toStd(body)},
                 {"action", optionalTextOrNull(action)},
                 {"actionLabel", optionalTextOrNull(actionLabel)}};
}

Value Health::toJson() const
{
    // Created as arrays up front, so empty lists are written as [] and not as null.
    Value chipList = Value::array();
    for (const QString& chip : chips)
        chipList.push_back(toStd(chip));
    Value problemList = Value::array();
    for (const Problem& p : problems)
        problemList.push_back(p.toJson());
    return Value{{"kind", toStd(kind)},
                 {"title", toStd(title)},
                 {"line", toStd(line)},
                 {"chips", std::move(chipList)},
                 {"problems", std::move(problemList)}};
}

Value StatTile::toJson() const
{
    return Value{{"label", toStd(label)}, {"value", toStd(value)}, {"sub", toStd(sub)}};
}

// Works out kind, title and line, plus the problems and chips behind them. The first match
// decides: offline, then attention, then good.
Health computeHealth(const HealthInputs& in, const Clock& clock)
{
    const bool offline = in.remote && in.remote->offlineMode;
    const QString name = modelName(in);

    Health h;
    // Filled in before any return, so the problems are also listed in offline mode, even though
    // the headline doesn't mention them.
    h.problems = collectProblems(in, offline, name, clock);
    h.chips = collectChips(in, offline, clock);

    if (offline) {
        h.kind = QStringLiteral("offline");
        h.title = QStringLiteral("Offline mode is on");
        h.line =
            QStringLiteral("Oru isn't using the internet. Web search, weather, connected families, phone "
                           "notifications and update checks are paused, and family members away from home "
                           "can't reach Oru.");
        return h;
    }
    if (!h.problems.isEmpty()) {
        h.kind = QStringLiteral("attention");
        // One problem lends its own title and body to the headline. With three, the title is "3
        // things need a look" and the line points to the list.
        if (h.problems.size() == 1) {
            h.title = h.problems.front().title;
            h.line = h.problems.front().body;
        } else {
            h.title = QString::number(h.problems.size()) + QStringLiteral(" things need a look");
            h.line = QStringLiteral("Each one is below, with what to do about it.");
        }
        return h;
    }
    h.kind = QStringLiteral("good");
    h.title = QStringLiteral("Everything’s working");
    const bool waking =
        textIfString(member(member(in.status, "runtime"), "state")) == QStringLiteral("waking");
    h.line = name + (waking ? QStringLiteral(" is waking up.") : QStringLiteral(" is ready."));
    // An unknown count and 0 both leave the sentence out; 1 takes the singular form and 3 gives "3
    // devices are active now."
    if (in.activeDevices && *in.activeDevices != 0) {
        h.line += *in.activeDevices == 1 ? QStringLiteral(" 1 device is active now.")
                                         : QLatin1Char(' ') + QString::number(*in.activeDevices) +
                                               QStringLiteral(" devices are active now.");
    }
    return h;
}

// Gives CPU, memory and reply speed in that order, whatever the readings contain. A tile without a
// reading keeps the text it was created with.
QList<StatTile> statTiles(const Value& metrics, const Value& hardware)
{
    QList<StatTile> tiles;

    StatTile cpu{QStringLiteral("CPU"), QString(), kDash};
    if (const auto percent = realNumber(member(metrics, "cpu_percent")))
        cpu.value = roundedText(*percent, 0) + QLatin1Char('%');
    QStringList cpuParts;
    QString chip = textIfString(member(hardware, "chip")).value_or(QString());
    // Drops the maker's name, six characters including the space: "Apple M2 Pro" becomes "M2 Pro".
    const qsizetype apple = chip.indexOf(QStringLiteral("Apple "));
    if (apple >= 0)
        chip.remove(apple, 6);
    if (!chip.isEmpty())
        cpuParts.append(chip);
    // The core count may arrive as a number or as text; 10 and "10" both give "10-core". An empty
    // text adds nothing.
    const Value& cores = member(hardware, "cpu_cores");
    if (const auto count = realNumber(cores))
        cpuParts.append(roundedText(*count, 0) + QStringLiteral("-core"));
    else if (const auto text = textIfString(cores); text && !text->isEmpty())
        cpuParts.append(*text + QStringLiteral("-core"));
    cpu.sub = cpuParts.join(QStringLiteral(" · "));
    tiles.append(cpu);

    StatTile memory{QStringLiteral("Memory"), QString(), kDash};
    // Below 100 GB one decimal is asked for, from 100 GB on none.
    if (const auto used = realNumber(member(metrics, "ram_used_gb")))
        memory.value = roundedText(*used, *used < 100 ? 1 : 0) + QStringLiteral(" GB");
    if (const auto total = realNumber(member(metrics, "ram_total_gb")))
        memory.sub = QStringLiteral("of ") + roundedText(*total, 0) + QStringLiteral(" GB");
    tiles.append(memory);

    StatTile speed{QStringLiteral("Reply speed"), QStringLiteral("no reply yet"), kDash};
    // A rate of 0 counts as no reply so far, so the tile keeps its "no reply yet".
    if (const auto rate = realNumber(member(metrics, "tok_per_sec")); rate && *rate > 0) {
        speed.value = roundedText(*rate, 0) + QStringLiteral(" tok/s");
        speed.sub = QStringLiteral("last reply");
    }
    tiles.append(speed);
    return tiles;
}

// Words one family's connection as a tone and a line. The checks run from the general to the
// particular, so each later one can rely on the family being active and, after the offline checks,
// online.
DeliverySummary deliveryLine(const OruConnectedFamily& f, const Clock& clock)
{
    const qint64 n = f.undelivered;
    if (f.state != QLatin1String("active")) {
        return {QStringLiteral("idle"), f.state == QLatin1String("pending")
                                            ? QStringLiteral("Waiting to finish connecting")
                                            : QStringLiteral("Not connected")};
    }
    // Offline mode is expected, so the tone stays idle even with messages waiting; only the count
    // is added.
    if (f.offlineMode && n < 1)
        return {QStringLiteral("idle"), QStringLiteral("Offline mode")};
    if (f.offlineMode)
        return {QStringLiteral("idle"), QStringLiteral("Offline mode · ") + waitingText(n)};
    // Waiting messages without an error are simply on their way. Past this point, n above 0 means
    // there was an error as well.
    if (n > 0 && !f.lastError)
        return {QStringLiteral("idle"), QStringLiteral("Sending · ") + waitingText(n)};
    const QString direct = f.path == QLatin1String("direct") ? QStringLiteral(" · Direct") : QString();
    // With nothing waiting the tone is good, and an earlier error isn't mentioned. The age of the
    // last contact is added if it can be read.
    if (n < 1) {
        const QString ago = agoShort(f.lastContactAt, clock);
        if (!ago.isEmpty())
            return {QStringLiteral("good"), QStringLiteral("Messages delivered · ") + ago + direct};
        return {QStringLiteral("good"), QStringLiteral("Connected") + direct};
    }
    // A recent failure stays idle; it turns to warn once isStuck says it has lasted, which is also
    // when deliveriesProblem lists it.
    const QString tone = isStuck(f, clock) ? QStringLiteral("warn") : QStringLiteral("idle");
    if (!f.lastContactAt)
        return {tone, QStringLiteral("Can’t reach them yet · Oru keeps trying")};
    return {tone, QStringLiteral("Can’t reach them since ") + clockOrDay(*f.lastContactAt, clock) +
                      QStringLiteral(" · Oru keeps trying")};
}

// Gives the time of day for today, a weekday for the last few days, and a month and day before
// that. Unreadable text gives an empty string, which callers can test for.
QString clockOrDay(const QString& text, const Clock& clock)
{
    const auto at = readTime(text, clock);
    if (!at)
        return QString();
    // Converted to the clock's zone first, because "today", the hour and the weekday all depend on
    // the local date.
    const QDateTime local = at->toTimeZone(clock.timeZone());
    const QDateTime localNow = clock.localNow();
    if (local.date() == localNow.date()) {
        const int hour = local.time().hour();
        // Turns 24 hours into 12: hours 0 and 12 both show as 12 and 13 shows as 1, so 00:05 reads
        // "12:05 AM" and 13:05 reads "1:05 PM".
        const int shown = hour % 12 == 0 ? 12 : hour % 12;
        return QString::number(shown) + QLatin1Char(':') +
               QStringLiteral("%1").arg(local.time().minute(), 2, 10, QLatin1Char('0')) +
               (hour < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
    }
    // Counts full 24-hour periods, not calendar days. Monday 22:00 seen on Tuesday at 09:00 is 0
    // days and reads "Monday"; from 6 full days on, the date is used.
    const qint64 days = (localNow.toMSecsSinceEpoch() - local.toMSecsSinceEpoch()) / (24 * 3600 * 1000LL);
    if (days < 6) {
        static const char* const kWeekdays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                "Friday", "Saturday", "Sunday"};
        // Qt counts weekdays from 1 for Monday to 7 for Sunday, hence the minus one; months are
        // shifted the same way below.
        return QString::fromLatin1(kWeekdays[local.date().dayOfWeek() - 1]);
    }
    static const char* const kMonths[] = {"Jan",  "Feb", "March", "April", "May", "June",
                                          "July", "Aug", "Sept",  "Oct",   "Nov", "Dec"};
    return QString::fromLatin1(kMonths[local.date().month() - 1]) + QLatin1Char(' ') +
           QString::number(local.date().day());
}

// Short age of a time, with divisions that round down: 59 seconds is "just now", 90 minutes "1h
// ago" and 47 hours "1d ago". Missing or unreadable text gives an empty string.
QString agoShort(const std::optional<QString>& text, const Clock& clock)
{
    if (!text)
        return QString();
    const auto at = readTime(*text, clock);
    if (!at)
        return QString();
    const qint64 ms = clock.now().toMSecsSinceEpoch() - at->toMSecsSinceEpoch();
    const qint64 minutes = ms / 60'000;
    // A time slightly ahead of the clock gives a negative difference and also ends up here.
    if (minutes < 1)
        return QStringLiteral("just now");
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" min ago");
    const qint64 hours = ms / 3'600'000;
    if (hours > 23)
        return QString::number(ms / 86'400'000) + QStringLiteral("d ago");
    return QString::number(hours) + QStringLiteral("h ago");
}

// True when an active, online family has undelivered messages, a recorded error, and no contact
// for at least an hour.
bool isStuck(const OruConnectedFamily& f, const Clock& clock)
{
    if (f.state != QLatin1String("active") || f.offlineMode || f.undelivered == 0 || !f.lastError)
        return false;
    // Counted from the last contact, or from the last error if there has never been one.
    const std::optional<QString>& since = f.lastContactAt ? f.lastContactAt : f.lastErrorAt;
    const auto at = since ? readTime(*since, clock) : std::nullopt;
    // With no readable time the length of the trouble is unknown, and the family counts as stuck
    // so that it isn't passed over in silence.
    if (!at)
        return true;
    // The limit is 3,600,000 ms and is inclusive: exactly one hour is stuck, 59 minutes is not.
    return at->msecsTo(clock.now()) >= 3600 * 1000LL;
}

} // namespace oru
