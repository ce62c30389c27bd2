/*
 * Draws the model page as a list of parts and runs the actions its buttons and switches start. A
 * change signal from the bridge or its state leads to rebuild(), which describes each part by the
 * bytes of the data it shows and a factory for its widget, then hands the list to the part column.
 * Taps go the other way: through start() or runFlow() into a coroutine, with download() and
 * remove() asking first, and from there into run(), where m_busy lets one action through at a
 * time. The redraw after an action reads the bridge again, so the widgets hold no state that must
 * be copied back.
 */
#include "models_page.h"

#include "app/core/bridge/models.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_state.h"
#include "app/core/number_text.h"
#include "app/pages/page_flow.h"
#include "app/pages/page_parts.h"
#include "app/shell/cards/tile.h"
#include "app/shell/controls/loader.h"
#include "app/shell/controls/soft_button.h"
#include "app/shell/controls/thin_progress.h"
#include "app/shell/glass/glass_dialog.h"
#include "app/shell/layout/opacity.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"
#include "app/shell/rows/settings_rows.h"
#include "engine/lifetime.h"
#include "engine/value.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

namespace oru {

namespace {

const QString kSwitchFailed = QStringLiteral("Couldn\u2019t change that just now.");

// An icon on a soft rounded square.
class IconSquare : public QWidget {
public:
    // Everything scales from the side: 40 gives a 22 point icon and a corner radius of 11.2, 30
    // gives 16.5 and 8.4. The fixed size cuts a fractional side down to an int, while the painted
    // square uses the exact value.
    IconSquare(const QString& svg, double side) : m_side(side)
    {
        setFixedSize(int(side), int(side));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new OruIcon(svg, side * 0.55, ColorRole::Accent), 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The look is read on each paint, so the tint follows the theme in force at that moment
        // without a rebuild.
        const Look look = Look::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor fill = look.accent();
        fill.setAlphaF(look.dark ? 0.16 : 0.10);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(0, 0, m_side, m_side), m_side * 0.28, m_side * 0.28);
    }

private:
    double m_side;
};

// A small pill: green when `positive`, amber otherwise.
class StateChip : public QWidget {
public:
    // The label's colour and the fill both come from `positive`, but at different times: the text
    // role is set once here, the fill is chosen again in each paint.
    StateChip(const QString& label, bool positive) : m_positive(positive)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(9, 3, 9, 3);
        auto* text = new OruText(
            label, Look(false).ui(
                       11.5, {.role = positive ? ColorRole::OkText : ColorRole::WarnText, .weight = 600}));
        text->setWrap(false);
        layout->addWidget(text);
        // The word is drawn by a child widget, so the chip carries it as its own name for
        // assistive tools.
        setAccessibleName(label);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Look look = Look::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor fill = m_positive ? look.ok() : look.warn();
        fill.setAlphaF(look.dark ? 0.08 : 0.16); // lighter in dark, so the word keeps 4.5:1
        p.setBrush(fill);
        const QRectF box = QRectF(rect());
        // Half the height as radius makes the ends full half circles, whatever height the text
        // gives the chip.
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }

private:
    bool m_positive;
};

// Turns a yes-or-no switch into the result run() expects from an action: nothing means success, a
// string is the error to show. The task is taken by value, so this coroutine's frame owns it for
// as long as the wait lasts.
QCoro::Task<std::optional<QString>> switchOutcome(QCoro::Task<bool> switching)
{
    const bool ok = co_await std::move(switching);
    if (ok)
        co_return std::nullopt;
    co_return kSwitchFailed;
}

OruText* subLine(const QString& text)
{
    auto* line = new OruText(text, Look(false).ui(12, {.role = ColorRole::Sub, .height = 1.4}));
    line->setMaxLines(2);
    return line;
}

} // namespace

ModelsPage::~ModelsPage() = default;

// The route is ignored, as the page has a single view. The widget is made without a parent, so the
// caller has to take ownership.
QWidget* ModelsPage::make(ShellBridge& bridge, const QString&)
{
    return new ModelsPage(bridge);
}

ModelsPage::ModelsPage(ShellBridge& bridge, QWidget* parent) : QWidget(parent), m_bridge(bridge)
{
    setObjectName(QStringLiteral("modelsPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Must exist before the first rebuild(), which uses m_parts without a check; the signals are
    // connected after it for the same reason.
    m_parts = std::make_unique<PartColumn>(column, true);
    connect(&bridge, &ShellBridge::changed, this, &ModelsPage::rebuild);
    connect(&bridge.state(), &DesktopState::changed, this, &ModelsPage::rebuild);
    rebuild();
}

// A missing model file wins over any runtime state. A state that is empty or not one of the two
// named here reads as "Ready.", so a new runtime state needs its own case to be seen.
QString ModelsPage::headerStatus(bool activeDownloaded, const QString& runtimeState)
{
    if (!activeDownloaded)
        return QStringLiteral("Not on this Mac yet.");
    if (runtimeState == QLatin1String("waking"))
        return QStringLiteral("Waking up.");
    if (runtimeState == QLatin1String("recovering"))
        return QStringLiteral("Having trouble. Oru is restarting it.");
    return QStringLiteral("Ready.");
}

// The first case that fits wins: a running download, then in use, then on disk, then what could be
// downloaded. `pull` must be passed only for a row whose tier is being pulled, since it hides
// everything else, `inUse` included.
QString ModelsPage::rowStatus(const OruModelVersion& version, bool inUse,
                              const std::optional<PullProgress>& pull)
{
    if (pull)
        return QStringLiteral("Downloading · ") + roundedText(pull->pct, 0) + QStringLiteral("%");
    // The size on disk counts only for a downloaded version that reports one. With a 4.7 GB
    // download that takes 5.1 GB on disk, the row shows 5.1 once it is here and 4.7 before.
    const double size = version.downloaded && version.sizeOnDiskGb ? *version.sizeOnDiskGb : version.sizeGb;
    const QString g = gbText(size) + QStringLiteral(" GB · ");
    if (inUse)
        return g + QStringLiteral("In use");
    if (version.downloaded)
        return g + (version.supported ? QStringLiteral("On this Mac") : QStringLiteral("Needs more memory"));
    if (version.supported)
        return g + QStringLiteral("Not downloaded");
    // The server's own reason is preferred; the fixed sentence stands in only when none was given.
    return g + version.unsupportedReason.value_or(QStringLiteral("Not supported on this Mac"));
}

// Shorthand for actions that need no question first. Those that ask go to runFlow() directly and
// call run() themselves after the answer.
void ModelsPage::start(Action action, std::optional<QString> ok)
{
    runFlow(run(std::move(action), std::move(ok)));
}

void ModelsPage::runFlow(QCoro::Task<>&& flow)
{
    runPageFlow(
        this, std::move(flow), [this] { emit settled(); }, "models");
}

// The action and `ok` are taken by value, so they live in the coroutine's frame across the wait.
// The action's result is empty on success or holds the text to show, and an exception becomes a
// general message with the details left to the log. A call made while another action runs ends at
// once, without a toast and without calling the action.
QCoro::Task<> ModelsPage::run(Action action, std::optional<QString> ok)
{
    if (m_busy)
        co_return;
    // Taken before the first wait, so it stands for the visit in which the action began.
    const Owner shown = shownPage(this);
    m_busy = true;
    // m_busy is part of the rows' shape, so this redraw builds the rows again with buttons that
    // have no tap handler.
    rebuild();
    std::optional<QString> error;
    try {
        auto acting = awaitFor(shown, action());
        // An empty outer result leaves m_busy set on purpose: the page may already be destroyed,
        // so no member may be touched. If it still exists and is shown again, returned() clears
        // the flag.
        auto result = co_await std::move(acting);
        if (!result)
            co_return; // the page has gone or its route was left: nothing more is shown
        error = *result;
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("models: action failed: ") + QString::fromUtf8(e.what());
        error = QStringLiteral("That didn\u2019t work. Try again.");
    }
    // Cleared before the redraw, or the rows would be built with dead buttons again. The toast
    // comes last, when the page already shows the new state.
    m_busy = false;
    rebuild();
    if (error)
        m_bridge.say(*error);
    else if (ok)
        m_bridge.say(*ok);
}

// Tier and version are copies, because the bridge may replace its model info while the dialog is
// open and references into it would dangle.
QCoro::Task<> ModelsPage::download(OruModelTier tier, OruModelVersion version, bool activeChoice)
{
    const QString size = gbText(version.sizeGb); // what travels, never the size on disk
    auto asking = awaitFor(
        shownPage(this),
        confirmGlass(this, {.title = QStringLiteral("Download ") + version.displayName + QStringLiteral("?"),
                            .body = version.displayName +
                                    QStringLiteral(" isn\u2019t on this Mac yet. It\u2019s a ") + size +
                                    QStringLiteral(" GB download. Oru keeps answering on the current "
                                                   "model meanwhile, and switches over when it\u2019s "
                                                   "ready."),
                            .confirmLabel = QStringLiteral("Download ") + size + QStringLiteral(" GB"),
                            .cancel = QStringLiteral("Not now")}));
    // Two layers: the outer optional is empty when the page or its route went away during the
    // question, the inner value says whether the user agreed. Only both together start the
    // download.
    const auto confirmed = co_await std::move(asking);
    if (!confirmed || !*confirmed)
        co_return;
    // A local reference is captured instead of `this`, so the lambda refers to the bridge itself
    // and never reads the page.
    ShellBridge& bridge = m_bridge;
    // run() already watches for a left route, so this outer wait is tied to the page alone. No
    // `ok` text is passed: a success says nothing here, and the row's own line and bar tell how
    // the download goes.
    auto running = awaitFor(this, run([&bridge, tier, version, activeChoice]() {
                                return activeChoice ? bridge.models().downloadActiveModel()
                                                    : bridge.models().download(tier, false, true, version);
                            }));
    co_await std::move(running);
}

// Follows the same path as download(): ask, stop unless confirmed, then hand the action to run().
QCoro::Task<> ModelsPage::remove(OruModelTier tier, OruModelVersion version)
{
    const std::optional<OruModelInfo>& info = m_bridge.models().modelInfo();
    // The extra sentence appears only when dreams are on and resolve to this tier while another
    // tier is the active one. With the active tier it would make no sense, as that is the everyday
    // model the text falls back to. It is worked out before the first wait, because `info` refers
    // to data the bridge may change later.
    const bool dreamNote = info && info->dreamModelTier != QLatin1String("off") &&
                           info->resolvedDreamTier == tier.tier && !tier.active;
    QString body =
        QStringLiteral("This deletes the model file only and frees ") +
        gbText(version.sizeOnDiskGb.value_or(version.sizeGb)) +
        QStringLiteral(" GB. Your memories, conversations, and settings stay exactly as they are. You "
                       "can download it again any time.");
    if (dreamNote)
        body += QStringLiteral(" Oru uses this model for its overnight work; until it is back, that runs on "
                               "your everyday model.");
    auto asking = awaitFor(shownPage(this),
                           confirmGlass(this, {.title = QStringLiteral("Remove ") + version.displayName +
                                                        QStringLiteral(" from this Mac?"),
                                               .body = body,
                                               .confirmLabel = QStringLiteral("Remove model"),
                                               .cancel = QStringLiteral("Keep it")}));
    const auto confirmed = co_await std::move(asking);
    if (!confirmed || !*confirmed)
        co_return;
    ShellBridge& bridge = m_bridge;
    auto running =
        awaitFor(this, run([&bridge, tier, version]() { return bridge.models().removeModel(tier, version); },
                           version.displayName + QStringLiteral(" removed.")));
    co_await std::move(running);
}

// Safe to call at any time and as often as signals arrive; it compares data and does not keep
// track of what changed. A part's bytes must cover everything its factory reads, or a change would
// leave the old widget standing.
void ModelsPage::rebuild()
{
    // Skipping here loses nothing, because returned() rebuilds when the page is shown again.
    if (parked())
        return;
    std::vector<PagePart> parts;
    const std::optional<OruModelInfo>& info = m_bridge.models().modelInfo();
    // Before the first model info arrives the loading part stands alone. The factories below
    // dereference the info without a check and rely on this return.
    if (!info) {
        parts.push_back(loadingPart());
        m_parts->show(std::move(parts));
        return;
    }
    const Value runtime = member(m_bridge.state().adminStatus(), "runtime");
    const QString state = textIfString(member(runtime, "state")).value_or(QString());
    // These five values are all that header() reads. A new field shown there has to be added here
    // too.
    PartData head;
    head << info->activeDisplayName << info->activeDownloaded << state << info->keepWarm
         << info->dreamModelTier;
    // The factory captures only the page and reads the info afresh, not through the local
    // reference.
    parts.push_back(
        {QStringLiteral("header"), head.bytes(), [this] { return header(*m_bridge.models().modelInfo()); }});

    // An unknown amount of free space becomes an empty string, which the caption below turns into
    // no trailing text at all.
    const QString free =
        info->diskFreeGb ? gbText(*info->diskFreeGb) + QStringLiteral(" GB free") : QString();
    PartData caption;
    caption << free;
    parts.push_back({QStringLiteral("caption"),
                     caption.bytes(),
                     [free]() -> QWidget* {
                         return new SectionLabel(QStringLiteral("Models on this Mac"),
                                                 free.isEmpty() ? std::nullopt
                                                                : std::optional<QString>(free));
                     },
                     {},
                     22});

    addRows(parts, *info);
    parts.push_back(
        {QStringLiteral("note"),
         QByteArray(),
         []() -> QWidget* {
             auto* note = new OruText(
                 QStringLiteral("Each model is a file on this Mac. Remove one you no longer use to "
                                "free space; your data is never part of it."),
                 Look(false).ui(12, {.role = ColorRole::Sub, .height = 1.45}));
             note->setContentsMargins(4, 0, 4, 0);
             return note;
         },
         {},
         10});
    m_parts->show(std::move(parts));
}

// Adds one part for all rows, described by two sets of bytes. When a download moves from 41 to 42
// percent only `progress` differs, and the updater changes the widgets in place. When it ends,
// `pull.has_value()` flips in `shape` and the rows are built anew.
void ModelsPage::addRows(std::vector<PagePart>& parts, const OruModelInfo& info)
{
    // The rows' shape (which rows, their names, states and buttons) and, apart, the download's progress: a
    // new percentage only moves the pulling row's line and bar.
    const std::optional<PullProgress>& pull = m_bridge.models().pull();
    PartData shape;
    shape << m_busy << pull.has_value() << info.activeTier;
    PartData progress;
    for (const OruModelTier& tier : info.tiers) {
        const bool tierPulling = pull && pull->tier == tier.tier;
        for (const OruModelVersion& version : tier.versions) {
            // The same test as in versionRows(); the two must agree, or a row could appear or
            // vanish without the shape noticing. A running pull brings in every version of its
            // tier, downloaded or not.
            if (!(version.downloaded || version.selected || tierPulling))
                continue;
            // Whatever versionRow() shows or bases a button on belongs in here. A missing size on
            // disk is written as -1, which keeps it apart from a real 0.
            shape << tier.tier << tier.active << qint64(version.version) << version.displayName
                  << version.downloaded << version.selected << version.supported << version.sizeGb
                  << version.sizeOnDiskGb.value_or(-1) << version.unsupportedReason.value_or(QString())
                  << tierPulling;
            if (tierPulling)
                progress << rowStatus(version, false, pull) << pull->pct;
        }
    }
    // Both sets go into the part's data so that either change is noticed; the shape alone is kept
    // aside to decide how to react.
    PartData rowsData;
    rowsData << QString::fromUtf8(shape.bytes()) << QString::fromUtf8(progress.bytes());
    const QByteArray shapeBytes = shape.bytes();
    parts.push_back({QStringLiteral("rows"), rowsData.bytes(),
                     [this, shapeBytes] {
                         QWidget* rows = versionRows();
                         // The widget carries the shape it was built from, which the updater
                         // compares with the shape of a later rebuild.
                         rows->setProperty("oruShape", shapeBytes);
                         return rows;
                     },
                     [this, shapeBytes](QWidget* rows) {
                         // False means the widget can't be brought up to date in place, since its
                         // rows or buttons differ.
                         if (rows->property("oruShape").toByteArray() != shapeBytes)
                             return false;
                         updateProgress(rows);
                         return true;
                     },
                     0});
}

// Reads the bridge again rather than taking data from addRows(), and needs the model info to be
// present. Only rows of the pulling tier get the progress, but all of them learn that a pull is
// running, which disables their buttons.
QWidget* ModelsPage::versionRows()
{
    const OruModelInfo& info = *m_bridge.models().modelInfo();
    const std::optional<PullProgress>& pull = m_bridge.models().pull();
    std::vector<QWidget*> rows;
    for (const OruModelTier& tier : info.tiers) {
        const bool tierPulling = pull && pull->tier == tier.tier;
        for (const OruModelVersion& version : tier.versions) {
            if (version.downloaded || version.selected || tierPulling)
                rows.push_back(
                    versionRow(info, tier, version, tierPulling ? pull : std::nullopt, pull.has_value()));
        }
    }
    if (rows.empty()) {
        auto* none = new OruText(QStringLiteral("No models on this Mac yet."),
                                 Look(false).ui(13, {.role = ColorRole::Sub}));
        none->setContentsMargins(0, 12, 0, 12);
        rows.push_back(none);
    }
    return new Group(rows, false);
}

// Moves the text and bar of rows that already exist and adds or removes none. Without info or a
// pull there is nothing to move.
void ModelsPage::updateProgress(QWidget* rows)
{
    const std::optional<OruModelInfo>& info = m_bridge.models().modelInfo();
    const std::optional<PullProgress>& pull = m_bridge.models().pull();
    if (!info || !pull)
        return;
    for (const OruModelTier& tier : info->tiers) {
        if (tier.tier != pull->tier)
            continue;
        for (const OruModelVersion& version : tier.versions) {
            // The name must be put together exactly as in versionRow(), for example "model-" +
            // tier + "-3" for version 3. A version without a row is passed over.
            auto* row = rows->findChild<QWidget*>(QStringLiteral("model-") + tier.tier + QStringLiteral("-") +
                                                  QString::number(version.version));
            if (!row)
                continue;
            if (auto* line = row->findChild<OruText*>(QStringLiteral("rowStatus")))
                line->setText(rowStatus(version, false, pull));
            if (auto* bar = row->findChild<ThinProgress*>())
                bar->setValue(pull->pct / 100.0);
        }
    }
}

// Built whole whenever its data changes. The switches take their position from the info at that
// moment and don't follow it afterwards.
QWidget* ModelsPage::header(const OruModelInfo& info)
{
    const Look look(false);
    auto* tile = new Tile(nullptr, {.strong = true, .radius = 20, .padding = {16, 14, 16, 6}});
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new IconSquare(OruIcons::oru(), 40), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addStretch(1); // the name and its state sit together in the middle of the icon's height
    auto* name = new OruText(info.activeDisplayName, look.serif(19));
    name->setMaxLines(1);
    // No empty line above the state. Hidden, never shown here: shown before the header holds it, it would be
    // a window of its own on the desktop for a moment.
    if (info.activeDisplayName.trimmed().isEmpty())
        name->hide();
    names->addWidget(name);
    // The same lookup as in rebuild(), so the line shown matches the state that went into the
    // part's data.
    const Value runtime = member(m_bridge.state().adminStatus(), "runtime");
    const QString state = textIfString(member(runtime, "state")).value_or(QString());
    names->addWidget(subLine(headerStatus(info.activeDownloaded, state)));
    names->addStretch(1);
    top->addLayout(names, 1);
    top->addWidget(new StateChip(info.activeDownloaded ? QStringLiteral("Active") : QStringLiteral("Missing"),
                                 info.activeDownloaded),
                   0, Qt::AlignVCenter);
    tile->contentLayout()->addLayout(top);
    tile->contentLayout()->addSpacing(6);

    tile->contentLayout()->addWidget(new SwitchRow(
        {.title = QStringLiteral("Keep ready"),
         .subtitle = QStringLiteral("Hold the model in memory so the first reply after idle is instant."),
         .value = info.keepWarm,
         .onChanged = [this](bool on) {
             // The action outlives this handler, so it captures the bridge through a reference and
             // `on` by value, and nothing of the switch.
             ShellBridge& bridge = m_bridge;
             start([&bridge, on] { return switchOutcome(bridge.models().setKeepReady(on)); });
         }}));
    tile->contentLayout()->addWidget(new Hairline);
    tile->contentLayout()->addWidget(new SwitchRow(
        {.title = QStringLiteral("Smarter dreams"),
         .subtitle =
             QStringLiteral("At night, when no one\u2019s waiting, Oru can consolidate your memories on a "
                            "more capable model."),
         .value = info.dreamModelTier != QLatin1String("off"),
         .onChanged = [this](bool on) {
             ShellBridge& bridge = m_bridge;
             start([&bridge, on] { return switchOutcome(bridge.models().setSmarterDreams(on)); });
         }}));
    return tile;
}

// What the row offers follows from three facts. In use: the chip and no buttons, so the running
// model can't be removed here. Being pulled: only the bar. Otherwise a downloaded version gets
// Remove, and Use as well if supported; one not downloaded gets Download if supported, else
// nothing.
QWidget* ModelsPage::versionRow(const OruModelInfo& info, const OruModelTier& tier,
                                const OruModelVersion& version, const std::optional<PullProgress>& pull,
                                bool anyPull)
{
    const Look look(false);
    // All three are needed: a selected version of another tier, or an active choice whose file is
    // missing, isn't in use.
    const bool inUse = tier.active && version.selected && version.downloaded;
    const bool busy = m_busy || anyPull;

    auto* row = new QWidget;
    // updateProgress() finds the row by this name and its line by "rowStatus"; changing either
    // here alone would freeze the shown percentage.
    row->setObjectName(QStringLiteral("model-") + tier.tier + QStringLiteral("-") +
                       QString::number(version.version));
    auto* outer = new QHBoxLayout(row);
    outer->setContentsMargins(0, 10, 0, 10);
    outer->setSpacing(12);
    outer->addWidget(new IconSquare(OruIcons::models(), 30), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new OruText(version.displayName, look.ui(13.5, {.weight = 600}));
    name->setMaxLines(1);
    texts->addWidget(name);
    auto* status = subLine(rowStatus(version, inUse, pull));
    status->setObjectName(QStringLiteral("rowStatus"));
    texts->addWidget(status);
    if (pull) {
        texts->addSpacing(4);
        texts->addWidget(
            new ThinProgress(pull->pct / 100.0, version.displayName + QStringLiteral(" download")));
    }
    outer->addLayout(texts, 1);

    if (inUse) {
        outer->addWidget(new StateChip(QStringLiteral("Active"), true), 0, Qt::AlignVCenter);
    } else if (!pull) {
        const auto button = [&](const QString& label, std::function<void()> tap) {
            auto* b = new SoftButton(
                {.label = label, .onTap = busy ? std::function<void()>() : std::move(tap), .height = 28});
            outer->addWidget(b, 0, Qt::AlignVCenter);
        };
        // Decides which download call is made: true only for the selected version of the active
        // tier.
        const bool activeChoice = tier.tier == info.activeTier && version.selected;
        if (version.downloaded && version.supported) {
            // Tier and version are captured as copies, because a tap can come long after the info
            // these references point into was replaced.
            button(QStringLiteral("Use"), [this, tier, version] {
                ShellBridge& bridge = m_bridge;
                start([&bridge, tier, version] { return bridge.models().useModel(tier, version); },
                      QStringLiteral("Switched to ") + version.displayName +
                          QStringLiteral(". Warming it up…"));
            });
        }
        if (!version.downloaded && version.supported) {
            button(QStringLiteral("Download"),
                   [this, tier, version, activeChoice] { runFlow(download(tier, version, activeChoice)); });
        }
        if (version.downloaded) {
            button(QStringLiteral("Remove"), [this, tier, version] { runFlow(remove(tier, version)); });
        }
    }
    if (!version.supported && !version.downloaded) {
        // A choice this Mac can't take: shown faint and, for assistive tools and the keyboard, unavailable.
        setWidgetOpacity(row, 0.55);
        row->setEnabled(false);
    }
    return row;
}

} // namespace oru
