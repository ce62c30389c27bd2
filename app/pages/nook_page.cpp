/*
 * Shows one Nook from the bridge's listing and carries out the household's changes to it. When the
 * bridge reports a change, redraw() finds the Nook by id and rebuilds the whole body if what it
 * would draw differs from what stands there. Taps start coroutines through run(); those that
 * change something may first ask in a dialog or a folder chooser, and then go through act(). That
 * sends the request, stores the listing that comes back in the bridge and draws again, so the page
 * keeps no Nook data of its own beyond the name. m_busy is shared by drawing and acting: while it
 * is set, the controls that change something are built without a handler and act() turns a second
 * request away.
 */
#include "nook_page.h"

#include "app/client/oru_client.h"
#include "app/core/bridge/family_nooks.h"
#include "app/core/bridge/routes.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_state.h"
#include "app/core/opener.h"
#include "app/pages/member_photo.h"
#include "app/pages/nook_icon.h"
#include "app/pages/nook_listing.h"
#include "app/pages/platform_hooks.h"
#include "app/pages/state_line.h"
#include "app/pairing/qr_code_view.h"
#include "app/shell/cards/tile.h"
#include "app/shell/controls/avatar.h"
#include "app/shell/controls/oru_switch.h"
#include "app/shell/controls/press.h"
#include "app/shell/controls/soft_button.h"
#include "app/shell/controls/text_pill.h"
#include "app/shell/glass/glass_dialog.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"
#include "app/shell/rows/settings_rows.h"
#include "app/shell/rows/sub_page_header.h"
#include "engine/lifetime.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace oru {

namespace {

// Shown when a request throws, and when an answer brings neither a listing nor an error text of
// its own.
const QString kNookTryAgain = QStringLiteral("That didn’t work. Try again.");
// Serves both as the route to go back to and as the words on the back link, so changing it for
// display would also change where the page navigates.
const QString kVozur = QStringLiteral("Vozur");

// A person's picture in their row: the family's member photo, from the one photo cache of the run.
QWidget* nookPersonPicture(ShellBridge& bridge, const QString& /*id*/, const QString& name,
                           const std::optional<QString>& photoPath, double size)
{
    return new MemberPhoto(bridge, name, photoPath, size);
}

// A white rounded square behind the QR code, so it scans in dark mode too.
class WhiteBacking : public QWidget {
public:
    // The margins are zero, so the backing is laid out to the child's size and adds no border: the
    // white shows where the child leaves its area unpainted.
    explicit WhiteBacking(QWidget* child)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(child);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

// The label has no parent yet. The layout or container it is put into takes it over, so a caller
// must not drop the result.
OruText* text(const QString& words, double size, ColorRole role, int weight = 400)
{
    return new OruText(words, Look(false).ui(size, {.role = role, .height = 1.4, .weight = weight}));
}

// An empty onTap makes a button that is drawn but has nothing to run; the page relies on this
// while an action is under way.
SoftButton* smallButton(const QString& label, std::function<void()> onTap, bool busy = false,
                        double height = 28)
{
    auto* button =
        new SoftButton({.label = label, .onTap = std::move(onTap), .height = height, .busy = busy});
    // With Maximum the size hint is the upper limit, so the button stays as wide as its label
    // needs instead of filling the row.
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

// A person without a state gives "", which personRow() draws as a switch that is off.
QString personState(const Value& person)
{
    return nookText(person, "state");
}

} // namespace

// The signal tells only of later changes, so the first drawing is made here directly. The page
// keeps a reference to the bridge, which therefore has to outlive any use the page makes of it.
NookPage::NookPage(ShellBridge& bridge, const QString& id, QWidget* parent)
    : QWidget(parent), m_bridge(bridge), m_id(id)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    connect(&bridge, &ShellBridge::changed, this, &NookPage::redraw);
    redraw();
}

// Compares the Nook's JSON plus the busy mark with what was drawn last, and rebuilds only on a
// difference. A change elsewhere in the listing thus leaves this page's widgets alone, while a new
// field value or a flip of m_busy replaces them.
void NookPage::redraw()
{
    // No listing yet and a listing without this id both end as nullopt, and both draw the page
    // that says the Nook isn't here.
    const std::optional<Value> item =
        m_bridge.family().nooks() ? findNook(*m_bridge.family().nooks(), m_id) : std::nullopt;
    // "missing" can't be mistaken for a Nook, whose JSON is a map and starts with a brace.
    QByteArray drawn = item ? toJsonBytes(*item) : QByteArray("missing");
    // Without this mark, setting or clearing m_busy would leave the bytes equal, and the controls
    // would keep their old handlers and look.
    drawn += m_busy ? "|busy" : "";
    if (m_body && drawn == m_drawn) {
        // Nothing new to draw, but an icon that failed before may be there now.
        for (NookIcon* icon : m_body->findChildren<NookIcon*>())
            icon->check();
        return;
    }
    m_drawn = drawn;
    rebuild(item);
}

// Throws the old body away and builds a new one, so no widget inside it may be remembered across
// calls. Whatever must survive a redraw belongs in the page's fields or in the copies that the
// handlers capture.
void NookPage::rebuild(const std::optional<Value>& item)
{
    // Hiding takes the old body out of the layout at once, since a layout gives hidden widgets no
    // room. Otherwise both bodies would share the column until the event loop gets to the
    // deletion.
    if (m_body) {
        // Later: the tap that led here may still be on the stack inside the old body.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    layout()->addWidget(m_body);

    auto back = [this] { m_bridge.routes().setRoute(kVozur); };
    // Leaves before m_name is touched, so the name drawn last stays for a task that is still
    // running.
    if (!item) {
        column->addWidget(new SubPageHeader({.backTo = kVozur,
                                             .onBack = back,
                                             .title = QStringLiteral("Nook"),
                                             .subtitle = QStringLiteral("This Nook isn’t on this Mac.")}));
        column->addStretch(1);
        return;
    }
    // Must come before the add functions: they read m_name for their texts, as do the dialogs
    // opened later.
    m_name = nookText(*item, "name");

    addHeader(column, *item);
    addBanner(column, *item);
    // Only a web address is drawn as a code and offered to copy: a phone would run anything else.
    if (const auto address = textIfString(member(*item, "open")); address && isWebAddress(QUrl(*address)))
        addAddress(column, *address);
    addPeople(column, *item);
    addFolders(column, *item);

    column->addWidget(new SectionLabel(QStringLiteral("Address")));
    // The handler is left out while busy and m_busy also goes to the button. The same choice
    // between an empty function and a task recurs in the other controls that change the Nook.
    auto* change = smallButton(
        QStringLiteral("Change…"), m_busy ? std::function<void()>() : [this] { run(newAddress()); }, m_busy);
    column->addWidget(new Group({new LineRow({.title = QStringLiteral("New address"),
                                              .subtitle = QStringLiteral("If the address got to someone it "
                                                                         "shouldn’t have."),
                                              .trailing = change})}));
    column->addSpacing(18);

    auto* removeText = new OruText(QStringLiteral("Remove ") + m_name + QStringLiteral("…"),
                                   Look(false).ui(13, {.role = ColorRole::Danger, .weight = 500}));
    removeText->setWrap(false);
    // The Press around this label carries the spoken name, without the ellipsis, so the label
    // itself is kept from screen readers.
    removeText->setAccessibleHidden(true);
    auto* remove = new Press(
        removeText, m_busy ? std::function<void()>() : [this] { run(removeNook()); },
        QStringLiteral("Remove ") + m_name);
    remove->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    column->addWidget(remove, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

// Needs m_name set. The back link stays usable during an action, because act() goes on without the
// page.
void NookPage::addHeader(QVBoxLayout* column, const Value& item)
{
    const Look look(false);
    auto* link = new QWidget;
    auto* linkRow = new QHBoxLayout(link);
    linkRow->setContentsMargins(0, 4, 0, 4);
    linkRow->setSpacing(2);
    linkRow->addWidget(new OruIcon(OruIcons::chevronLeft(), 14, ColorRole::Link));
    auto* linkText = new OruText(kVozur, look.ui(13, {.role = ColorRole::Link, .weight = 600}));
    linkText->setWrap(false);
    linkText->setAccessibleHidden(true);
    linkRow->addWidget(linkText);
    auto* back = new Press(
        link, [this] { m_bridge.routes().setRoute(kVozur); }, QStringLiteral("Back to Vozur"));
    back->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    column->addWidget(back, 0, Qt::AlignLeft);
    column->addSpacing(10);

    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    head->addWidget(new NookIcon(m_bridge, m_id, m_name, nookText(item, "version"), 56), 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    words->addWidget(new OruText(m_name, look.serif(28)));
    words->addWidget(text(QStringLiteral("Made by ") + nookText(item, "made_by") +
                              QStringLiteral(" · Version ") + nookText(item, "version"),
                          12, ColorRole::Sub));
    words->addWidget(new StateLine(nookText(item, "state")));
    head->addLayout(words, 1);
    column->addLayout(head);
    column->addSpacing(18);
}

// Three states get a banner: "broken" only explains, "off" offers to keep using the Nook, and
// "kept" offers to switch it off again. With any other state, a missing one included, nothing is
// added and no space is taken.
void NookPage::addBanner(QVBoxLayout* column, const Value& item)
{
    const QString state = nookText(item, "state");
    if (state == QLatin1String("broken")) {
        column->addWidget(
            new Tile(text(QStringLiteral("Oru couldn’t check ") + m_name +
                              QStringLiteral("’s files, so it isn’t running. It comes back with the "
                                             "next Oru Server update."),
                          13, ColorRole::Text)));
        column->addSpacing(14);
        return;
    }
    const bool off = state == QLatin1String("off");
    if (!off && state != QLatin1String("kept"))
        return;
    QString body = QStringLiteral("Halvane found a problem with this Nook and withdrew its approval.");
    // The reason is optional: when it is absent or empty, the "Why:" line is left out rather than
    // shown blank.
    const QString reason = textIfString(member(item, "reason")).value_or(QString());
    if (!reason.isEmpty())
        body += QStringLiteral("\nWhy: ") + reason;
    if (off)
        body += QStringLiteral("\nNothing has been deleted.");

    auto* tile = new Tile(nullptr, {.padding = {16, 14, 16, 14}});
    auto* inner = tile->contentLayout();
    inner->setSpacing(6);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(new OruIcon(OruIcons::warning(), 16, ColorRole::Warn), 0, Qt::AlignTop);
    title->addWidget(text(off ? QStringLiteral("We switched off ") + m_name
                              : QStringLiteral("You chose to keep using ") + m_name,
                          14, ColorRole::WarnText, 600),
                     1);
    inner->addLayout(title);
    inner->addWidget(text(body, 12.5, ColorRole::WarnText));
    inner->addSpacing(4);
    // Stays empty while busy. Keeping a withdrawn Nook first asks in keepAnyway(), whereas
    // switching it off sends keep = false straight away.
    std::function<void()> onTap;
    if (!m_busy) {
        if (off)
            onTap = [this] { run(keepAnyway()); };
        else
            onTap = [this] { run(act(QStringLiteral("keep"), Value{{"keep", false}})); };
    }
    inner->addWidget(
        smallButton(off ? QStringLiteral("Keep using it anyway…") : QStringLiteral("Switch it off"), onTap,
                    m_busy, 30),
        0, Qt::AlignLeft);
    column->addWidget(tile);
    column->addSpacing(14);
}

// Expects an address that has already been checked to be a web address; rebuild() does that before
// calling, and nothing here checks again.
void NookPage::addAddress(QVBoxLayout* column, const QString& address)
{
    auto* qr = new QrCodeView;
    qr->setContent(address);
    qr->setFixedSize(96, 96);
    qr->setObjectName(QStringLiteral("nook-qr:") + address);
    qr->setAccessibleName(m_name + QStringLiteral("’s address as a QR code"));

    auto* tile = new Tile(nullptr, {.padding = {14, 14, 14, 14}});
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(new WhiteBacking(qr), 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    words->addWidget(
        text(QStringLiteral("Open ") + m_name + QStringLiteral(" on your iPhone"), 14, ColorRole::Text, 600));
    words->addWidget(text(QStringLiteral("Point the iPhone’s camera at this code. It opens in Safari."), 12.5,
                          ColorRole::Sub));
    words->addSpacing(6);
    // The address is captured by value, because the parameter refers to a string local to
    // rebuild() that is gone by the time of a tap.
    words->addWidget(
        smallButton(QStringLiteral("Copy the address"), [this, address] { copyAddress(address); }), 0,
        Qt::AlignLeft);
    words->addStretch(1);
    row->addLayout(words, 1);
    tile->contentLayout()->addLayout(row);
    column->addWidget(tile);
    column->addSpacing(18);
}

// Draws nothing when people is not a list. An empty list still gets the heading and the
// explanation, just no group of rows.
void NookPage::addPeople(QVBoxLayout* column, const Value& item)
{
    const Value& people = member(item, "people");
    if (!people.is_array())
        return;
    column->addWidget(new SectionLabel(QStringLiteral("Who can use it")));
    std::vector<QWidget*> rows;
    for (const Value& person : nookList(people))
        rows.push_back(personRow(person));
    if (!rows.empty())
        column->addWidget(new Group(rows));
    column->addSpacing(8);
    column->addWidget(
        text(QStringLiteral("Off: can’t log in, and is logged out everywhere. Kids are off until a "
                            "parent turns them on."),
             12, ColorRole::Sub));
    if (isTrue(member(item, "cap_tripped"))) {
        column->addSpacing(6);
        column->addWidget(
            text(m_name + QStringLiteral(" is getting more log-in attempts than a family makes. If "
                                         "this keeps up, give it a new address."),
                 12, ColorRole::WarnText));
    }
    column->addSpacing(18);
}

// Picks one of three endings for the row, in this order: a note for someone who can't log in, the
// pill and button for someone who asked, and otherwise the switch. The first match wins, so a
// person with can_log_in false and state "waiting" gets the note and no Decide button.
QWidget* NookPage::personRow(const Value& person)
{
    const QString id = nookText(person, "id");
    const QString name = nookText(person, "name");
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 9, 0, 9);
    line->setSpacing(10);
    line->addWidget(nookPersonPicture(m_bridge, id, name, textIfString(member(person, "photo_path")), 26), 0,
                    Qt::AlignVCenter);
    auto* shownName = text(name, 13.5, ColorRole::Text, 500);
    shownName->setWrap(false);
    line->addWidget(shownName, 1, Qt::AlignVCenter);

    const QString state = personState(person);
    // The type is tested before the value is read. Only a real false counts, so a missing or
    // non-boolean can_log_in leaves the person treated as able to log in.
    if (member(person, "can_log_in").is_boolean() && !member(person, "can_log_in").get<bool>()) {
        auto* cant = text(QStringLiteral("Can’t log in to Oru yet"), 12, ColorRole::Sub);
        cant->setWrap(false);
        line->addWidget(cant, 0, Qt::AlignVCenter);
    } else if (state == QLatin1String("waiting")) {
        // The amber pill of a person who asked to use the Nook.
        line->addWidget(
            new TextPill({.text = QStringLiteral("Asked to use it"),
                          .style = Look(false).ui(11.5, {.role = ColorRole::WarnText, .weight = 600}),
                          .fill =
                              [](const QWidget* pill) {
                                  QColor fill = Look::of(pill).warn();
                                  fill.setAlphaF(0.18);
                                  return fill;
                              }}),
            0, Qt::AlignVCenter);
        // The handler holds its own copy of person, since the reference points into a temporary
        // list that is gone after addPeople() has built its rows.
        line->addWidget(smallButton(
                            QStringLiteral("Decide"),
                            m_busy ? std::function<void()>() : [this, person] { run(decide(person)); }),
                        0, Qt::AlignVCenter);
    } else {
        // A null role counts as adult, which matters just below for a person whose access was
        // never set.
        const QString role =
            member(person, "role").is_null() ? QStringLiteral("adult") : nookText(person, "role");
        // "unset" falls back on the role: on for an adult, off for a child. So "unset" with a null
        // role shows on, "unset" with "child" shows off, and "off" or an empty state shows off for
        // both.
        const bool on = state == QLatin1String("on") ||
                        (state == QLatin1String("unset") && role != QLatin1String("child"));
        std::function<void(bool)> onChanged;
        if (!m_busy)
            onChanged = [this, person](bool value) { run(setAccess(person, value)); };
        auto* toggle = new OruSwitch(on, onChanged, name);
        toggle->setObjectName(QStringLiteral("nook-access-") + id);
        line->addWidget(toggle, 0, Qt::AlignVCenter);
    }
    return row;
}

// Needs both takes_folders and a list of folders. An empty list is fine here, since the row with
// the add button means the group is never without rows.
void NookPage::addFolders(QVBoxLayout* column, const Value& item)
{
    const Value& folders = member(item, "folders");
    if (!isTrue(member(item, "takes_folders")) || !folders.is_array())
        return;
    column->addWidget(new SectionLabel(QStringLiteral("Folders for ") + m_name));
    std::vector<QWidget*> rows;
    for (const Value& folder : nookList(folders))
        rows.push_back(folderRow(folder));
    auto* add = smallButton(
        QStringLiteral("Add a folder…"), m_busy ? std::function<void()>() : [this] { run(addFolder()); },
        m_busy);
    auto* addRow = new QWidget;
    auto* addLine = new QHBoxLayout(addRow);
    addLine->setContentsMargins(0, 10, 0, 10);
    addLine->addWidget(add, 0, Qt::AlignLeft);
    rows.push_back(addRow);
    column->addWidget(new Group(rows));
    column->addSpacing(8);
    column->addWidget(
        text(m_name + QStringLiteral(" sees the videos, music, pictures and plain text files in these "
                                     "folders, and nothing else on this Mac. Removing a folder never "
                                     "deletes your files."),
             12, ColorRole::Sub));
    column->addSpacing(6);
    // Anything but "private" is described as shared, including a Nook that names no space.
    column->addWidget(
        text(nookText(item, "space") == QLatin1String("private")
                 ? m_name + QStringLiteral(" is each person’s own: what you save in it is yours until "
                                           "you share it.")
                 : m_name + QStringLiteral(" is a shared space: everyone in your family who can use it "
                                           "sees the same folders, likes and comments."),
             12, ColorRole::Sub));
    column->addSpacing(18);
}

// Tells the Nook's own folder from those the household added. The own one can be shown in Finder
// but not removed; the others can be removed, and located again when they are missing.
QWidget* NookPage::folderRow(const Value& folder)
{
    const bool own = nookText(folder, "kind") == QLatin1String("own");
    const QString state = nookText(folder, "state");
    const QString folderName = textIfString(member(folder, "name")).value_or(QString());
    const QString title = own ? m_name + QStringLiteral("’s own folder")
                              : (folderName.isEmpty() ? QStringLiteral("Folder") : folderName);
    // Only an explicit false means turned off; a folder without the key, or with another type in
    // it, counts as connected.
    const bool disconnected =
        member(folder, "connected").is_boolean() && !member(folder, "connected").get<bool>();
    const QString files = nookFilesLine(folder);

    // The first case that applies wins, with trouble before counts: a missing folder that is also
    // turned off says it can't be found. For the own folder, a whole number 0 gives the hint for
    // new users, while an unknown count drops the number and keeps the phone text. Another folder
    // with no usable count ends with an empty detail.
    QString detail;
    if (state == QLatin1String("missing"))
        detail = QStringLiteral(
            "Oru can’t find this folder. It may have moved, or be on a disk that isn’t plugged in.");
    else if (state == QLatin1String("not_allowed"))
        detail = QStringLiteral(
            "Oru Server isn’t allowed to read this folder. Allow it in System Settings, Privacy & "
            "Security, Files and Folders.");
    else if (disconnected)
        detail = QStringLiteral("Turned off in ") + m_name;
    else if (own && textOf(member(folder, "files")) == QLatin1String("0") &&
             member(folder, "files").is_number_integer())
        detail = QStringLiteral(
                     "No files yet · Videos added from a phone land here. Moving from another Mac? Copy "
                     "the videos you saved from ") +
                 m_name + QStringLiteral("’s own folder into this folder.");
    else if (own)
        detail = (files.isEmpty() ? QString() : files + QStringLiteral(" · ")) +
                 QStringLiteral("Videos added from a phone land here");
    else
        detail = files;

    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 10, 0, 10);
    line->setSpacing(8);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(text(title, 13.5, ColorRole::Text, 500));
    // The line is skipped when empty, so no gap is left under the title. The colour follows state
    // alone: a folder that is turned off but "ok" stays in the quiet colour, and any state other
    // than "ok" gets the warning one, even over a plain file count.
    if (!detail.isEmpty())
        words->addWidget(
            text(detail, 12, state == QLatin1String("ok") ? ColorRole::Sub : ColorRole::WarnText));
    line->addLayout(words, 1);

    const QString folderId = nookText(folder, "id");
    // Locating is for added folders only, because relinking sends the server a path picked by the
    // user for that folder's id.
    if (!own && state == QLatin1String("missing")) {
        auto* find = smallButton(
            QStringLiteral("Find it…"),
            m_busy ? std::function<void()>() : [this, folder] { run(findFolder(folder)); });
        find->setObjectName(QStringLiteral("nook-find-") + folderId);
        line->addWidget(find, 0, Qt::AlignVCenter);
    }
    if (own) {
        const QString path = nookText(folder, "path");
        // Depends on the folder's state and not on m_busy: showing a folder changes nothing, so it
        // may run beside an action. Unless the state is "ok" the button has no handler.
        std::function<void()> show;
        if (state == QLatin1String("ok"))
            show = [this, path] { run(showInFinder(path)); };
        line->addWidget(smallButton(QStringLiteral("Show in Finder"), show), 0, Qt::AlignVCenter);
    } else {
        line->addWidget(smallButton(
                            QStringLiteral("Remove"),
                            m_busy ? std::function<void()>() : [this, folder] { run(removeFolder(folder)); }),
                        0, Qt::AlignVCenter);
    }
    return row;
}

// Tap handlers return nothing and can't await, so they hand their coroutine over here to run on
// its own, tied to this page.
void NookPage::run(QCoro::Task<>&& task)
{
    detachFor(this, std::move(task), "nooks");
}

// The one way a change reaches the server. It locks the page, sends, stores the returned listing,
// unlocks, and then reports: a listing means success, its absence means failure. The arguments are
// taken by value because the coroutine runs on after the caller's temporaries are gone. With leave
// set, a success also goes back to the Vozur route.
QCoro::Task<> NookPage::act(QString action, std::optional<Value> body, QString success, bool leave)
{
    // Repeats the check the controls already make, because a dialog opened earlier can be
    // confirmed while another action is running. That second action is dropped without a message.
    if (m_busy)
        co_return;
    // Set and drawn before the first wait, so no second tap can slip in between.
    m_busy = true;
    redraw();
    QPointer<NookPage> self(this);
    // After the wait the page may be deleted, and m_bridge with it, so the rest of the function
    // reaches the bridge through this local pointer.
    QPointer<ShellBridge> bridge(&m_bridge);
    NookActionResult result;
    try {
        // Waits for the bridge, not the page: a listing that comes back after the page has gone still lands.
        auto sending =
            awaitFor(bridge.data(), m_bridge.state().client().nookAct(m_id, action, std::move(body)));
        auto answer = co_await std::move(sending);
        // Without an answer the wait ended along with the bridge, and there is nowhere left to put
        // a listing or a message.
        if (!answer)
            co_return;
        result = std::move(*answer);
    } catch (const std::exception&) {
        // A thrown error becomes a result without a listing, so it takes the same path below as a
        // refusal and still unlocks the page.
        result.error = kNookTryAgain;
    }
    // Cleared before the listing is stored: if storing it makes the bridge signal a change, that
    // redraw already builds working controls.
    if (self)
        m_busy = false;
    // Done before the check for the page, so the new listing is kept even if the user has moved
    // on.
    if (result.listing)
        bridge->family().setNooks(std::move(*result.listing));
    // From here on members are used again, and the page may also have gone while the listing was
    // being stored.
    if (!self)
        co_return;
    // Needed on failure, when no new listing triggers a drawing and the controls would stay
    // locked. After a success that has already been drawn, the byte comparison makes it cheap.
    redraw();
    if (!result.listing) {
        bridge->say(result.error.value_or(kNookTryAgain));
        co_return;
    }
    // Changing the route may take this page away, so this line and the message after it use only
    // locals.
    if (leave)
        bridge->routes().setRoute(kVozur);
    if (!success.isEmpty())
        bridge->say(success);
}

QCoro::Task<> NookPage::keepAnyway()
{
    auto asking = awaitFor(
        this, confirmGlass(
                  this, {.title = QStringLiteral("Keep using ") + m_name + QStringLiteral("?"),
                         .body = QStringLiteral("Halvane found a problem with this Nook and no longer stands "
                                                "behind it. If you keep it, your family uses it at your own "
                                                "risk. You can switch it off again here. Kids stay off until "
                                                "a parent turns them back on."),
                         .confirmLabel = QStringLiteral("Keep using it")}));
    const auto yes = co_await std::move(asking);
    // Two questions in one: the outer value is empty when the page went while the dialog was open,
    // the inner one is false when the user declined. The page must not be touched in the first
    // case, so the order counts. The other yes-or-no dialogs here follow the same pattern.
    if (!yes || !*yes)
        co_return;
    auto acting = act(QStringLiteral("keep"), Value{{"keep", true}});
    co_await std::move(acting);
}

// Asks first only when turning off would log someone out. With passes at 2, switching off opens
// the dialog; with passes at 0 or absent, or when switching on, the change is sent at once.
QCoro::Task<> NookPage::setAccess(Value person, bool on)
{
    const std::optional<qint64> passes =
        member(person, "passes").is_number_integer() ? wholeNumber(member(person, "passes")) : std::nullopt;
    if (!on && passes && *passes > 0) {
        const QString first = firstWordOf(nookText(person, "name"));
        auto asking = awaitFor(
            this,
            confirmGlass(this, {.title = QStringLiteral("Turn ") + m_name + QStringLiteral(" off for ") +
                                         first + QStringLiteral("?"),
                                .body = first + QStringLiteral(" is logged out of ") + m_name +
                                        QStringLiteral(" everywhere and can’t log in until it’s turned back "
                                                       "on. Nothing of theirs is deleted."),
                                .confirmLabel = QStringLiteral("Turn off")}));
        const auto yes = co_await std::move(asking);
        if (!yes || !*yes)
            co_return;
    }
    // The id goes out as text even if the listing held a number, matching how ids are compared on
    // this page.
    auto acting =
        act(QStringLiteral("access"), Value{{"user_id", toStd(nookText(person, "id"))}, {"on", on}});
    co_await std::move(acting);
}

QCoro::Task<> NookPage::decide(Value person)
{
    const QString first = firstWordOf(nookText(person, "name"));
    const QString bullet = QStringLiteral("•  ");
    auto asking = awaitFor(
        this, confirmGlass(this, {.title = QStringLiteral("Let ") + first + QStringLiteral(" use ") + m_name +
                                           QStringLiteral("?"),
                                  .body = QStringLiteral("Asked from ") + m_name + QStringLiteral(".\n") +
                                          bullet + first + QStringLiteral(" uses ") + m_name +
                                          QStringLiteral(" like the rest of the family.\n") + bullet +
                                          QStringLiteral("What ") + first + QStringLiteral(" writes in ") +
                                          m_name + QStringLiteral(", grown-ups can read in Oru.\n") + bullet +
                                          QStringLiteral("Oru doesn’t learn from ") + first +
                                          QStringLiteral("’s use until a parent turns that on."),
                                  .confirmLabel = QStringLiteral("Allow"),
                                  .cancel = QStringLiteral("Not now")}));
    const auto allow = co_await std::move(asking);
    // Only an empty answer stops here. A plain no goes on and is sent as on = false, unlike in the
    // other dialogs.
    if (!allow)
        co_return;
    // "Not now" and a dismissed dialog are an answer too: the person stays off and the ask is settled.
    auto acting =
        act(QStringLiteral("access"), Value{{"user_id", toStd(nookText(person, "id"))}, {"on", *allow}});
    co_await std::move(acting);
}

// Gives a non-empty path or nothing. Being busy, a failing chooser, a cancelled one and an empty
// path all look the same to the caller, which simply stops without a message.
QCoro::Task<std::optional<QString>> NookPage::pickFolder()
{
    // Checked before the chooser opens, so nobody picks a folder for an action that act() would
    // then drop.
    if (m_busy)
        co_return std::nullopt;
    std::optional<QString> picked;
    try {
        auto picking =
            awaitFor(this, platformHooks(m_bridge).chooseFolder(this, QStringLiteral("Add this folder")));
        auto answer = co_await std::move(picking);
        if (!answer)
            co_return std::nullopt;
        picked = std::move(*answer);
    } catch (const std::exception&) {
        co_return std::nullopt; // a chooser that fails answers nothing
    }
    if (!picked || picked->isEmpty())
        co_return std::nullopt;
    co_return picked;
}

QCoro::Task<> NookPage::addFolder()
{
    auto picking = awaitFor(this, pickFolder());
    const auto path = co_await std::move(picking);
    // The outer value is empty when the page has gone, the inner one when nothing was picked; the
    // path is read with two dereferences only after both tests.
    if (!path || !*path)
        co_return;
    auto acting = act(QStringLiteral("folders"), Value{{"path", toStd(**path)}},
                      m_name + QStringLiteral(" can show this folder now."));
    co_await std::move(acting);
}

// Points an existing folder entry at a new place: the folder's id stays and only the path changes.
// The question comes after the choice, so cancelling either step sends nothing.
QCoro::Task<> NookPage::findFolder(Value folder)
{
    auto picking = awaitFor(this, pickFolder());
    const auto path = co_await std::move(picking);
    if (!path || !*path)
        co_return;
    const QString folderName = nookText(folder, "name");
    auto asking = awaitFor(
        this, confirmGlass(
                  this, {.title = QStringLiteral("Use this folder for “") + folderName + QStringLiteral("”?"),
                         .body = m_name + QStringLiteral("’s likes, comments and shares for “") + folderName +
                                 QStringLiteral("” carry on with the folder you picked. If it’s the same "
                                                "folder, moved or copied, they land on the same videos."),
                         .confirmLabel = QStringLiteral("Use this folder")}));
    const auto yes = co_await std::move(asking);
    if (!yes || !*yes)
        co_return;
    auto acting = act(
        nookFolderAction(nookText(folder, "id"), QStringLiteral("relink")), Value{{"path", toStd(**path)}},
        QStringLiteral("“") + folderName + QStringLiteral("” is back in ") + m_name + QStringLiteral("."));
    co_await std::move(acting);
}

QCoro::Task<> NookPage::removeFolder(Value folder)
{
    const QString folderName = nookText(folder, "name");
    auto asking = awaitFor(
        this,
        confirmGlass(this, {.title = QStringLiteral("Remove “") + folderName + QStringLiteral("” from ") +
                                     m_name + QStringLiteral("?"),
                            .body = m_name + QStringLiteral(" will stop showing this folder. Your files stay "
                                                            "where they are."),
                            .confirmLabel = QStringLiteral("Remove")}));
    const auto yes = co_await std::move(asking);
    if (!yes || !*yes)
        co_return;
    // The folder is named by its id within the action, so no body is needed.
    auto acting = act(nookFolderAction(nookText(folder, "id"), QStringLiteral("remove")), std::nullopt,
                      QStringLiteral("Removed from ") + m_name + QStringLiteral("."));
    co_await std::move(acting);
}

QCoro::Task<> NookPage::newAddress()
{
    auto asking = awaitFor(
        this, confirmGlass(
                  this, {.title = QStringLiteral("Give ") + m_name + QStringLiteral(" a new address?"),
                         .body = QStringLiteral("The old address stops working right away. Anyone who put ") +
                                 m_name +
                                 QStringLiteral(" on their Home Screen will need to open the new address "
                                                "and add it again."),
                         .confirmLabel = QStringLiteral("New address")}));
    const auto yes = co_await std::move(asking);
    if (!yes || !*yes)
        co_return;
    // The new address isn't handled here: it arrives with the listing, and the redraw in act()
    // then builds the code and copy button from it.
    auto acting =
        act(QStringLiteral("new-address"), std::nullopt, m_name + QStringLiteral(" has a new address."));
    co_await std::move(acting);
}

QCoro::Task<> NookPage::removeNook()
{
    auto asking = awaitFor(
        this,
        confirmGlass(this, {.title = QStringLiteral("Remove ") + m_name + QStringLiteral("?"),
                            .body = m_name + QStringLiteral(" stops working on your family’s phones and its "
                                                            "address is retired. You can add it again from "
                                                            "Discover."),
                            .confirmLabel = QStringLiteral("Remove")}));
    const auto yes = co_await std::move(asking);
    if (!yes || !*yes)
        co_return;
    // The message is put together before the request, as the Nook is expected to be missing from
    // the listing afterwards. The final true leaves this page once the removal succeeds.
    auto acting = act(QStringLiteral("remove"), std::nullopt, m_name + QStringLiteral(" is removed."), true);
    co_await std::move(acting);
}

void NookPage::copyAddress(const QString& address)
{
    // The hook runs code outside this class, so the page is checked again before m_bridge is read
    // for the message.
    QPointer<NookPage> self(this);
    platformHooks(m_bridge).copyText(address);
    if (self)
        m_bridge.say(QStringLiteral("Copied."));
}

// Doesn't go through act(), since no listing comes back and the page needs no lock. A path that
// can't be shown ends quietly.
QCoro::Task<> NookPage::showInFinder(QString path)
{
    // The path comes from the server: only an existing absolute directory is ever handed on.
    const std::optional<QString> folder = showableFolder(path);
    if (!folder)
        co_return;
    auto showing = awaitFor(this, platformHooks(m_bridge).showFolder(*folder));
    const std::optional<bool> opened = co_await std::move(showing);
    // An empty result means the page has gone, and the test order then keeps m_bridge from being
    // read. Only a definite false brings up the message.
    if (opened && !*opened)
        m_bridge.say(couldNotOpenText(QUrl::fromLocalFile(*folder)));
}

} // namespace oru
