/*
 * Shows the household's devices and the families it is connected with as a column of named parts,
 * redrawn from a few state members. Data arrives by two ways: load() reads the devices, the family
 * context and the connected families from the server in turn, and follow() copies the lists the
 * bridge has read itself. Both compare read serials, so a read that started earlier does not
 * replace the lists of a later one. Either way ends in rebuild(), which names the parts for the
 * current state, hands them to m_parts and then fills the row groups. Removing a device goes
 * through a dialog, a server call and a fresh load().
 */
#include "family_page.h"

#include "app/client/oru_client.h"
#include "app/core/bridge/family_nooks.h"
#include "app/core/bridge/refresh.h"
#include "app/core/bridge/routes.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_state.h"
#include "app/core/health.h"
#include "app/pages/member_photo.h"
#include "app/pages/page_flow.h"
#include "app/pages/page_parts.h"
#include "app/shell/cards/tile.h"
#include "app/shell/controls/big_button.h"
#include "app/shell/controls/loader.h"
#include "app/shell/controls/press.h"
#include "app/shell/controls/soft_button.h"
#include "app/shell/glass/glass_dialog.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"
#include "app/shell/rows/settings_rows.h"
#include "engine/lifetime.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <exception>

namespace oru {

namespace {

// Shared by device rows and family rows, so the text beside the photos starts at the same place in
// both lists.
constexpr double kPhotoSize = 34;

// A read that throws (an answer that can't be understood) is a failed read.
template <typename T>
QCoro::Task<std::optional<T>> readOrNone(QCoro::Task<std::optional<T>> reading, const char* what)
{
    // The await has to sit inside the try: a coroutine's exception comes out where its result is
    // awaited, not where the task was made.
    try {
        co_return co_await std::move(reading);
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("family: %1 unreadable: %2")
                                 .arg(QLatin1String(what), QString::fromUtf8(e.what()));
    }
    // Reached after a caught exception; the caller then sees the same empty value as for a read
    // that reported failure itself.
    co_return std::nullopt;
}

// The first rows are laid out at once, the rest this many per turn of the event loop, so a long list never
// holds the window.
constexpr int kRowsPerStep = 20;

// The 7-point dot before a family's delivery line, coloured by its tone.
class ToneDot : public QWidget {
public:
    explicit ToneDot(QString tone) : m_tone(std::move(tone)) { setFixedSize(7, 7); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The look is asked for at each paint rather than stored, so a repaint picks up the
        // colours that hold at that moment.
        const Look look = Look::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // A tone other than "good" or "warn", an unknown one included, falls to the idle colour.
        // toneTextRole() makes the same choice for the text beside the dot, so a new tone has to
        // be added in both places.
        p.setBrush(m_tone == QLatin1String("good")   ? look.ok()
                   : m_tone == QLatin1String("warn") ? look.warn()
                                                     : look.idle());
        p.drawEllipse(QRectF(0, 0, 7, 7));
    }

private:
    QString m_tone;
};

// The text counterpart of ToneDot's colours, with the quiet Sub role for whatever is neither
// "good" nor "warn".
ColorRole toneTextRole(const QString& tone)
{
    if (tone == QLatin1String("good"))
        return ColorRole::OkText;
    if (tone == QLatin1String("warn"))
        return ColorRole::WarnText;
    return ColorRole::Sub;
}

OruText* familyLine(const QString& text, const TextStyle& style)
{
    auto* label = new OruText(text, style);
    // One line cut with an ellipsis: its height never depends on the width, so a long list lays out fast.
    label->setWrap(false);
    label->setMaxLines(1);
    // With the width hint ignored, a long name can't widen the row; the label takes the width the
    // layout has left and cuts its text there.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// The presence arrives as finished text, so this match depends on the exact wording that
// devicePresenceLabel() gives. If that wording changes, the line silently loses its accent and is
// drawn like any older presence.
TextStyle presenceStyle(const QString& presence)
{
    const bool now = presence == QLatin1String("Active now");
    return Look(false).ui(12, {.role = now ? ColorRole::OkText : ColorRole::Sub});
}

OruText* note(const QString& text)
{
    auto* label = new OruText(text, Look(false).ui(12, {.role = ColorRole::Sub, .height = 1.45}));
    label->setContentsMargins(4, 0, 4, 0);
    return label;
}

} // namespace

// The route is not used. The page is returned without a parent, so the caller has to take
// ownership of it.
QWidget* FamilyPage::make(ShellBridge& bridge, const QString&)
{
    return new FamilyPage(bridge);
}

FamilyPage::~FamilyPage() = default;

FamilyPage::FamilyPage(ShellBridge& bridge, QWidget* parent)
    : QWidget(parent), m_bridge(bridge),
      m_deviceRows(this, kRowsPerStep,
                   {.group =
                        [this] {
                            // Without a device list there is no group to fill. The cast holds
                            // because the part named "devices" is made as a PartGroup in
                            // addDeviceParts(); giving that name to another widget type would
                            // break it.
                            return m_devices
                                       ? static_cast<PartGroup*>(m_parts->widget(QStringLiteral("devices")))
                                       : nullptr;
                        },
                    .row = [this](int i) { return deviceRow(m_devices->at(i)); },
                    .away = [this] { return parked(); },
                    .whole = [this] { rebuild(); }})
{
    setObjectName(QStringLiteral("familyPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Must exist before the connection and the first rebuild(), since both lead to code that uses
    // m_parts.
    m_parts = std::make_unique<PartColumn>(column, true);
    connect(&bridge, &ShellBridge::changed, this, &FamilyPage::follow);
    // Nothing has been read yet, so this draws the caption without a number and the spinner. The
    // server reads wait for the first showEvent().
    rebuild();
}

void FamilyPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the widget becomes visible again. The flag limits this path
    // to one load; later visits are served by returned().
    if (m_started)
        return;
    m_started = true;
    detachFor(this, load(), "family");
}

void FamilyPage::returned()
{
    // Lists the bridge has read in the meantime are shown first, so the page is up to date while
    // its own load is still running.
    follow();
    detachFor(this, load(), "family");
}

void FamilyPage::follow()
{
    // Leaving here does not touch m_shownSerial, so the bridge's newer read still counts as newer
    // at a later call and is not lost.
    if (parked())
        return;
    // The bridge's own read of the lists, when it is newer than what the page shows.
    if (m_bridge.family().familyDevices() && m_bridge.family().connectedFamilies() &&
        m_bridge.family().familyReadSerial() > m_shownSerial) {
        // Raising the serial also turns away a slower load of the page. If load() took serial 5
        // and the bridge's read 6 is shown first, load() later finds 5 < 6 and leaves both lists
        // alone.
        m_shownSerial = m_bridge.family().familyReadSerial();
        takeDevices(*m_bridge.family().familyDevices());
        m_families = *m_bridge.family().connectedFamilies();
        m_familiesFailed = false;
    }
    // Presence and delivery lines follow the clock, so they are worked out again on every change.
    rebuild();
}

QString FamilyPage::displayName(const OruDevice& device, const std::optional<OruMember>& member)
{
    // A found member decides the person even when their name is blank.
    const QString person = member ? member->firstName() : device.userName.value_or(QString());
    // With no member found, device.userName is used as it stands: "Maya Lee" and "iPhone" give
    // "Maya Lee · iPhone". A found member with a blank name gives just "iPhone", even if userName
    // is filled.
    return person.isEmpty() ? device.deviceName : person + QStringLiteral(" · ") + device.deviceName;
}

// Replaces the whole list with the devices whose status is "active". An empty result still sets
// m_devices, which is what separates "no devices" from "not read yet" in addDeviceParts().
void FamilyPage::takeDevices(const QList<OruDevice>& devices)
{
    QList<OruDevice> active;
    for (const OruDevice& device : devices) {
        if (device.status == QLatin1String("active"))
            active.append(device);
    }
    m_devices = active;
    m_devicesFailed = false;
}

// Runs the three reads one after another and touches the page's state only when all of them are
// back. Each result is an optional inside an optional: an empty outer one ends the load at once,
// an empty inner one is a failed read that is dealt with further down.
QCoro::Task<> FamilyPage::load()
{
    // Reads may overlap (a removal's reload during the first one, the bridge's refresh): the newest started
    // is the one shown, so an older answer can't bring back a device that was just removed.
    const quint64 serial = m_bridge.family().takeReadSerial();
    OruClient& client = m_bridge.state().client();
    auto devicesRead = awaitFor(this, readOrNone(client.readFamilyDevices(), "devices"));
    const auto devices = co_await std::move(devicesRead);
    if (!devices)
        co_return;
    auto contextRead = awaitFor(this, readOrNone(client.readFamilyContext(), "family context"));
    const auto context = co_await std::move(contextRead);
    if (!context)
        co_return;
    auto familiesRead = awaitFor(this, readOrNone(client.readConnectedFamilies(), "connected families"));
    const auto families = co_await std::move(familiesRead);
    if (!families)
        co_return;
    // Cleared only now, so that after "Try again" the spinner stays until there is either a list
    // or a new failure to show.
    m_retrying = false;
    // Photos are not waited for: each comes into its row when it is ready, the initial until then.
    m_membersRead = true;
    // Only the page reads the members, so the bridge's newer lists never make its answer stale.
    if (*context && serial > m_membersSerial) {
        // Members have a serial of their own because a load can be too old for the lists and still
        // bring the newest members. With lists shown at 6 and members at 3, a load with serial 5
        // updates the members alone.
        m_membersSerial = serial;
        m_members.clear();
        for (const OruMember& member : (*context)->members)
            m_members.insert(member.id, member); // a later entry with the same id wins
    }
    // Newer lists are already on the page and stay. It is still redrawn, because the members or
    // the waiting flags may have changed just above.
    if (serial < m_shownSerial) {
        rebuild();
        emit loaded();
        co_return;
    }
    m_shownSerial = serial;
    if (*devices) {
        takeDevices(**devices);
    } else {
        // A failed newest read drops the old rows; with m_devices empty and the failure flag set,
        // addDeviceParts() shows the tile with "Try again".
        m_devices.reset();
        m_devicesFailed = true;
    }
    if (*families) {
        m_families.clear();
        for (const OruConnectedFamily& family : **families) {
            // Families that were disconnected are left out of both the rows and the caption's
            // count.
            if (family.state != QLatin1String("disconnected"))
                m_families.append(family);
        }
        m_familiesFailed = false;
    } else {
        // The old families stay in m_families, but the flag makes addFamilyParts() show the
        // failure tile in their place.
        m_familiesFailed = true;
    }
    rebuild();
    emit loaded();
}

void FamilyPage::retry()
{
    // m_devicesFailed stays set during the retry; this flag is what makes devicesWaiting() prefer
    // the spinner to the failure tile. When a device list is present, as after a failure of the
    // families alone, its rows stay on screen.
    m_retrying = true;
    rebuild();
    detachFor(this, load(), "family");
}

// Both arguments are taken by value because the coroutine outlives the tap that started it, and
// the row holding the originals may be replaced while the dialog is open.
QCoro::Task<> FamilyPage::remove(OruDevice device, QString name)
{
    const Owner shown = shownPage(this);
    auto asking = awaitFor(
        shown,
        confirmGlass(this, {.title = QStringLiteral("Remove ") + name + QStringLiteral("?"),
                            .body = QStringLiteral("That device will no longer reach Oru until it joins "
                                                   "again from the Oru app."),
                            .confirmLabel = QStringLiteral("Remove")}));
    const auto confirmed = co_await std::move(asking);
    // A wait that ended without an answer and a "no" are treated alike: nothing is sent to the
    // server.
    if (!confirmed || !*confirmed)
        co_return;
    // The bridge's device count, health and view model follow even when the page goes meanwhile.
    const QPointer<ShellBridge> bridge(&m_bridge);
    auto revoking = awaitFor(shown, m_bridge.state().client().revokeDevice(device.id));
    const auto revoked = co_await std::move(revoking);
    // No answer is not the same as a refusal: the request may already have reached the server. The
    // bridge therefore refreshes anyway, through the local pointer, because the page and its
    // m_bridge member may be gone by now.
    if (!revoked) {
        if (bridge)
            detachFor(bridge.data(), bridge->refresh().refreshExtras(), "family");
        co_return;
    }
    // The server answered and refused, so the lists are still right and no reload is needed.
    if (!*revoked) {
        m_bridge.say(QStringLiteral("Couldn\u2019t remove that device just now."));
        co_return;
    }
    // The result of this wait is not checked, since the lines after it use just the guarded local
    // pointer. The refresh is tied to the bridge instead of the page, so it can go on after the
    // page has gone.
    auto reloading = awaitFor(this, load());
    co_await std::move(reloading);
    if (bridge)
        detachFor(bridge.data(), bridge->refresh().refreshExtras(), "family");
}

// The single way the page is drawn: it describes the parts wanted for the current state, and the
// column works out what to touch. It can be called after any change of state, and it also runs
// when the device rows report that they are whole.
void FamilyPage::rebuild()
{
    if (parked())
        return;
    std::vector<PagePart> parts;
    // What comes under the devices (the way to connect a phone, its note, the families) is placed once the
    // devices are laid out whole: drawn sooner, under the spinner or a list still growing, each later frame
    // would push it further down. Once placed it stays.
    m_underPlaced =
        m_underPlaced || (!devicesWaiting() && (!m_devices || m_deviceRows.wholeAt(int(m_devices->size()))));
    // m_underPlaced has to be settled before this call, which reads it. With 45 devices, the
    // rebuild that first lists them finds wholeAt(45) false and stops after the rows; the one
    // started by the "whole" callback then adds what belongs below.
    addDeviceParts(parts);
    if (m_underPlaced && (!m_families.isEmpty() || m_familiesFailed))
        addFamilyParts(parts);
    m_parts->show(std::move(parts));
    // Comes after show(), because the rows go into groups that show() has to create first.
    fillRows();
}

// True before any list has arrived, during a retry after a failure, and when the bridge's devices
// come in ahead of the page's members. A failure with no retry under way is not waiting, so that
// the tile can show.
bool FamilyPage::devicesWaiting() const
{
    // Rows wait for the members, never their photos: a row is drawn once, with its person's first name.
    return (!m_devices && (!m_devicesFailed || m_retrying)) || (m_devices && !m_membersRead);
}

// The devices: their caption, the rows (or why there are none), and once placed the way to connect a phone
// and a note.
void FamilyPage::addDeviceParts(std::vector<PagePart>& parts)
{
    const bool waiting = devicesWaiting();
    PartData caption;
    // The data has to differ whenever the caption would. -1 stands for "no list", so a caption
    // without a number is told apart from one that says 0.
    caption << (m_devices ? qint64(m_devices->size()) : qint64(-1));
    parts.push_back({QStringLiteral("caption"), caption.bytes(), [this]() -> QWidget* {
                         return new SectionLabel(
                             QStringLiteral("Connected devices"),
                             m_devices ? std::optional<QString>(QString::number(m_devices->size()))
                                       : std::nullopt);
                     }});
    // Tested before the failure, since during a retry both are true and the spinner has to win.
    if (waiting) {
        parts.push_back(loadingPart());
    } else if (!m_devices) {
        parts.push_back({QStringLiteral("failed"), QByteArray(), [this] { return failedTile(); }});
    } else if (m_devices->isEmpty()) {
        parts.push_back({QStringLiteral("empty"), QByteArray(), []() -> QWidget* {
                             return new Tile(new OruText(QStringLiteral("No devices are connected yet."),
                                                         Look(false).ui(13, {.role = ColorRole::Sub})));
                         }});
    } else {
        // The group is made empty and its data never changes, so devices coming and going don't
        // replace it; fillRows() puts the rows in.
        parts.push_back({QStringLiteral("devices"), QByteArray(), [] { return new PartGroup(true); }});
    }
    if (!m_underPlaced)
        return;

    parts.push_back(
        {QStringLiteral("connect"),
         QByteArray(),
         [this]() -> QWidget* {
             return new BigButton(
                 {.label = QStringLiteral("Connect a phone"),
                  .onTap =
                      [this] { m_bridge.routes().open(QStringLiteral("Connect"), QStringLiteral("Family")); },
                  .accent = true,
                  .icon = new OruIcon(OruIcons::qr(), 20, ColorRole::OnAccent),
                  .height = 52});
         },
         {},
         14});
    parts.push_back({QStringLiteral("note"),
                     QByteArray(),
                     []() -> QWidget* {
                         return note(QStringLiteral(
                             "Family members and their devices join from the Oru app. Anything "
                             "that can reach this server shows up here, where you can remove it."));
                     },
                     {},
                     10});
}

// The other families this one is connected with.
void FamilyPage::addFamilyParts(std::vector<PagePart>& parts)
{
    PartData count;
    // As with the devices' caption, -1 marks a missing count: three families give 3, a failed read
    // gives -1 and a caption without a number.
    count << (m_familiesFailed ? qint64(-1) : qint64(m_families.size()));
    parts.push_back({QStringLiteral("familiesCaption"),
                     count.bytes(),
                     [this]() -> QWidget* {
                         return new SectionLabel(
                             QStringLiteral("Connected families"),
                             m_familiesFailed ? std::nullopt
                                              : std::optional<QString>(QString::number(m_families.size())));
                     },
                     {},
                     22});
    // The tile and the group have different names, so one is never taken for the other when a read
    // fails or recovers.
    if (m_familiesFailed)
        parts.push_back({QStringLiteral("familiesFailed"), QByteArray(), [this] { return failedTile(); }});
    else
        parts.push_back({QStringLiteral("families"), QByteArray(), [] { return new PartGroup(true); }});
    parts.push_back(
        {QStringLiteral("familiesNote"),
         QByteArray(),
         []() -> QWidget* {
             return note(QStringLiteral("Connecting with another family happens in the Oru app. Oru keeps "
                                        "trying any message that\u2019s waiting."));
         },
         {},
         10});
}

void FamilyPage::fillRows()
{
    m_deviceRows.show(m_devices ? int(m_devices->size()) : 0);
    // The group is absent while the families are not placed, are empty or failed to load; then
    // there is nothing to fill. The cast relies on this name being given to a PartGroup alone.
    if (auto* group = static_cast<PartGroup*>(m_parts->widget(QStringLiteral("families")))) {
        std::vector<PagePart> rows;
        for (const OruConnectedFamily& family : std::as_const(m_families))
            rows.push_back(familyRow(family));
        group->setRows(std::move(rows));
    }
}

// Used for both sections. Its button runs the whole load() again, not just the read that failed.
QWidget* FamilyPage::failedTile()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* text = new OruText(kCouldNotLoad, Look(false).ui(13, {.role = ColorRole::Sub}));
    column->addWidget(text);
    column->addWidget(
        new SoftButton({.label = QStringLiteral("Try again"), .onTap = [this] { retry(); }, .height = 30}), 0,
        Qt::AlignLeft);
    return new Tile(body);
}

// Describes one row by two stamps. `who` covers the things that need a new row (id, shown name,
// member's full name, photo path), while `data` adds the presence. When a phone merely goes quiet,
// `data` differs and `who` doesn't, so the update function below can change the one line and keep
// the photo widget.
PagePart FamilyPage::deviceRow(const OruDevice& device)
{
    std::optional<OruMember> member;
    if (device.userId) {
        // An id with no known member leaves `member` empty: the name then falls back to
        // device.userName and the photo shows "?".
        const auto it = m_members.constFind(*device.userId);
        if (it != m_members.constEnd())
            member = *it;
    }
    const QString name = displayName(device, member);
    // Worked out from the clock, so the same device can give different data at a later rebuild
    // without a new read.
    const QString presence = devicePresenceLabel(device.lastSeenAt, m_bridge.state().clock());
    PartData who;
    // The full name is stamped besides the displayed one because the photo's initial is taken from
    // it; it can change while the first name stays the same.
    who << device.id << name << (member ? member->name : QString())
        << (member ? member->photoPath.value_or(QString()) : QString());
    PartData data;
    data << QString::fromUtf8(who.bytes()) << presence;
    const QByteArray whoBytes = who.bytes();

    return {device.id, data.bytes(),
            [this, device, member, name, presence, whoBytes]() -> QWidget* {
                const Look look(false);
                auto* row = new QWidget;
                // Kept on the widget so that the update function can tell whom the existing row
                // was built for.
                row->setProperty("oruWho", whoBytes);
                auto* layout = new QHBoxLayout(row);
                layout->setContentsMargins(0, 10, 0, 10);
                layout->setSpacing(12);
                layout->addWidget(new MemberPhoto(m_bridge, member, kPhotoSize), 0, Qt::AlignVCenter);

                auto* texts = new QVBoxLayout;
                texts->setSpacing(2);
                texts->addWidget(familyLine(name, look.ui(13.5, {.weight = 600})));
                auto* line = familyLine(presence, presenceStyle(presence));
                line->setObjectName(QStringLiteral("presence"));
                texts->addWidget(line);
                // The stretch gives the texts the spare width and so keeps the remove button at
                // the row's far edge.
                layout->addLayout(texts, 1);

                auto* close = new Press(
                    new OruIcon(OruIcons::close(), 14, ColorRole::Sub),
                    [this, device, name] { detachFor(this, remove(device, name), "family"); },
                    QStringLiteral("Remove ") + name);
                close->setFixedSize(24, 24);
                layout->addWidget(close, 0, Qt::AlignVCenter);
                return row;
            },
            // Only the presence changed: the line is set in place.
            [whoBytes, presence](QWidget* row) {
                auto* line = row->findChild<OruText*>(QStringLiteral("presence"));
                // Another person, name or photo can't be patched in by changing the presence line,
                // so false reports that the row was not updated.
                if (!line || row->property("oruWho").toByteArray() != whoBytes)
                    return false;
                line->setText(presence);
                // The style goes with the text: moving to or from "Active now" changes the colour
                // too.
                line->setStyle(presenceStyle(presence));
                return true;
            }};
}

// Unlike a device row, this one has no update function.
PagePart FamilyPage::familyRow(const OruConnectedFamily& family)
{
    const DeliverySummary delivery = deliveryLine(family, m_bridge.state().clock());
    PartData data;
    data << family.familyName << family.photoPath.value_or(QString()) << delivery.text << delivery.tone;
    // The name and the photo path together identify the row. The separator keeps their border
    // clear: "Ann" with "ab" and "Anna" with "b" would otherwise give the same key.
    return {family.familyName + QLatin1Char('\x1f') + family.photoPath.value_or(QString()), data.bytes(),
            [this, family, delivery]() -> QWidget* {
                const Look look(false);
                auto* row = new QWidget;
                // One node for assistive technology: the family and how its messages are doing.
                row->setAccessibleName(family.familyName + QStringLiteral(". ") + delivery.text);
                auto* layout = new QHBoxLayout(row);
                layout->setContentsMargins(0, 10, 0, 10);
                layout->setSpacing(12);
                layout->addWidget(
                    MemberPhoto::ofFamily(m_bridge, family.familyName, family.photoPath, kPhotoSize), 0,
                    Qt::AlignVCenter);

                auto* texts = new QVBoxLayout;
                texts->setSpacing(2);
                auto* title = familyLine(family.familyName, look.ui(13.5, {.weight = 600}));
                // The row's own accessible name already says this; left visible to assistive
                // technology, the title and the delivery text would be announced a second time.
                title->setAccessibleHidden(true);
                texts->addWidget(title);
                auto* line = new QHBoxLayout;
                line->setSpacing(6);
                line->addWidget(new ToneDot(delivery.tone), 0, Qt::AlignVCenter);
                auto* text = familyLine(delivery.text, look.ui(12, {.role = toneTextRole(delivery.tone)}));
                text->setAccessibleHidden(true);
                line->addWidget(text, 1);
                texts->addLayout(line);
                layout->addLayout(texts, 1);
                return row;
            }};
}

} // namespace oru
