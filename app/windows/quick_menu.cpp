/*
 * Draws the quick panel from the hub's view model and sends its taps back as intents or window
 * commands. Each change of the view model runs rebuild, which makes a whole new content widget
 * (header, a signed-in or signed-out body, footer) and swaps it for the old one, so the controls
 * hold no state that has to be kept in step. After a swap, or when a part grows in place, the
 * content's natural height is measured once the event loop comes round and is sent out as
 * "quickHeight" if it changed. The link's functions are the only way out, so the menu can also run
 * without a hub.
 */
#include "quick_menu.h"

#include "app/core/hub_client.h"
#include "app/shell/cards/away_row.h"
#include "app/shell/cards/stat_row.h"
#include "app/shell/cards/status_card.h"
#include "app/shell/cards/today_card.h"
#include "app/shell/cards/update_card.h"
#include "app/shell/controls/accent_button.h"
#include "app/shell/controls/avatar.h"
#include "app/shell/controls/big_button.h"
#include "app/shell/controls/press.h"
#include "app/shell/controls/round_button.h"
#include "app/shell/focus/focus_landing.h"
#include "app/shell/focus/focus_ring.h"
#include "app/shell/focus/keys_kept.h"
#include "app/shell/frame/vm_reader.h"
#include "app/shell/glass/glass_paint.h"
#include "app/shell/look/app_icon.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"
#include "engine/detach.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace oru {

namespace {

// Used both between header, body and footer and between the cards inside a body, so the whole
// column is evenly spaced.
constexpr int kGap = 11;

OruText* line(const QString& text, const TextStyle& style)
{
    auto* label = new OruText(text, style);
    label->setWrap(false);
    return label;
}

} // namespace

QuickMenu::QuickMenu(QuickMenuLink link, Clock& clock, QWidget* parent)
    : QWidget(parent), m_link(std::move(link)), m_clock(clock)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Oru Server menu"));
    // The column always takes its natural height: the scroll area is only there so a panel that is still
    // shorter than the content never squeezes it.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    // It never scrolls: the keys go to the menu's controls, never to this unnamed box.
    scroll->setFocusPolicy(Qt::NoFocus);
    m_holder = new QWidget;
    m_holder->setAutoFillBackground(false);
    auto* holderLayout = new QVBoxLayout(m_holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->setSpacing(0);
    // Takes up spare height below the content. rebuild relies on it: content goes in at index 0,
    // above this stretch, and so stays at the top when the panel is taller than needed.
    holderLayout->addStretch(1);
    scroll->setWidget(m_holder);
    // A part that grows in place (the away confirmation) grows the panel too.
    m_holder->installEventFilter(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new GlassPaint(scroll));
    // Comes last because rebuild works on m_holder and its layout, which must exist by now.
    rebuild();
}

// Makes a menu without a parent, so the caller has to place or own it. Hub and menu may go in
// either order: the closures hold the hub weakly, and the hub's callback holds the menu weakly.
QuickMenu* QuickMenu::forHub(HubClient& hub, Clock& clock)
{
    QPointer<HubClient> client(&hub);
    QuickMenuLink link;
    link.viewModel = [client] { return client ? client->viewModel() : Value::object(); };
    link.intent = [client](const QString& name, const Value& args) {
        if (client)
            detach(client->intent(name, args), "quick");
    };
    link.window = [client](const QString& cmd, const Value& args) {
        if (!client)
            return;
        // Captures nothing on purpose: the lambda object is gone when this function returns, while
        // its coroutine may still be waiting. Parameters taken by value live in the coroutine's
        // own frame, whereas captures would dangle.
        auto sending = [](QPointer<HubClient> c, QString command, Value a) -> QCoro::Task<> {
            if (!c)
                co_return;
            auto answer = c->window(std::move(command), std::move(a));
            co_await std::move(answer);
        };
        detach(sending(client, cmd, args), "quick");
    };
    auto* menu = new QuickMenu(std::move(link), clock);
    QObject::connect(&hub, &HubClient::viewModelChanged, menu, &QuickMenu::rebuild);
    QPointer<QuickMenu> guard(menu);
    hub.onShown = [guard] {
        if (guard)
            guard->send(QStringLiteral("refresh"));
    };
    // onShown is a plain function slot, not a signal, so Qt does not drop it with the menu; it is
    // emptied by hand here.
    QObject::connect(menu, &QObject::destroyed, &hub, [client] {
        if (client)
            client->onShown = {};
    });
    return menu;
}

void QuickMenu::send(const QString& name, const Value& args)
{
    if (m_link.intent)
        m_link.intent(name, args);
}

// Called inside the tap handlers, not while the controls are built, so it tells how this very tap
// was made. A key gives {"byKey": true}, a pointer an empty map.
Value QuickMenu::keysArgs() const
{
    // Opened by a key here, the page in the main window takes the keys, ringed.
    if (FocusRing::keyCameLast(this))
        return Value{{"byKey", true}};
    return Value::object();
}

void QuickMenu::command(const QString& cmd, const Value& args)
{
    if (m_link.window)
        m_link.window(cmd, args);
}

void QuickMenu::rebuild()
{
    const VmReader vm(m_link.viewModel ? m_link.viewModel() : Value::object());
    const bool signedIn = vm.flag("signedIn");

    // Built complete and without a parent first, so the old content stays in place until the new
    // one is ready to replace it.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 12);
    column->setSpacing(kGap);
    column->addWidget(header(signedIn, vm));
    column->addWidget(signedIn ? signedInBody(vm) : signedOutBody(vm));
    column->addWidget(footer(vm));

    auto* holderLayout = static_cast<QVBoxLayout*>(m_holder->layout());
    // Must be made before the old content is hidden, since hiding a widget takes the keyboard
    // focus from it. The matching handTo comes after the new content is in place and, in a visible
    // panel, shown.
    const KeysInPart keys(m_content);
    if (m_content) {
        holderLayout->removeWidget(m_content);
        m_content->hide();
        // Deleted from the event loop, not here: this rebuild may have been set off by a control
        // in the old content whose handler is still running.
        m_content->deleteLater();
    }
    holderLayout->insertWidget(0, content);
    m_content = content;
    // Shown and laid out now: the layout alone would show it only from the event loop, and a frame drawn
    // before that would show the panel empty.
    if (m_holder->isVisible()) {
        content->show();
        holderLayout->activate();
    }
    keys.handTo(content);
    reportHeightLater();
}

void QuickMenu::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The panel opens with the keys on its first control below the header: a Return or Space right after
    // the tray click must not lock.
    focusFirstWhenShown(this);
}

QWidget* QuickMenu::header(bool signedIn, const VmReader& vm)
{
    const Look look = Look::of(this);
    auto* box = new QWidget;
    // Has the opening focus pass over everything in the header, the lock button included.
    box->setProperty(kNoLandingProperty, true);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new OruAppIcon(36, 9), 0, Qt::AlignVCenter);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(
        line(QStringLiteral("Oru Server"), look.ui(16, {.role = ColorRole::Text, .weight = 600})));
    const TextStyle sub = look.ui(12.5, {.role = ColorRole::Sub});
    if (signedIn) {
        const QString user = vm.text("user");
        auto* who = new QHBoxLayout;
        who->setSpacing(6);
        auto* avatar = new Avatar(user, 16);
        avatar->setPictureAddress(textIfString(vm.value("avatar")));
        who->addWidget(avatar, 0, Qt::AlignVCenter);
        who->addWidget(line(QStringLiteral("Signed in as %1").arg(user), sub), 1);
        titles->addLayout(who);
    } else {
        titles->addWidget(
            line(vm.flag("locked") ? QStringLiteral("Locked") : QStringLiteral("Signed out"), sub));
    }
    row->addLayout(titles, 1);

    // Offered only when signed in; the signed-out header has the gear alone. The handlers may
    // capture `this` because the buttons sit in the menu's own widget tree and go with it.
    if (signedIn)
        row->addWidget(
            new RoundButton(
                OruIcons::lock(), QStringLiteral("Lock now"), [this] { send(QStringLiteral("lock")); }, 16),
            0, Qt::AlignVCenter);
    // Decided by the view model the header was built from, not by one that may be on its way.
    auto gear = signedIn ? std::function<void()>([this] { send(QStringLiteral("openSettings"), keysArgs()); })
                         : std::function<void()>([this] { command(QStringLiteral("showMain")); });
    // Named for where it leads: the settings when signed in, else the main window.
    row->addWidget(
        new RoundButton(OruIcons::gear(),
                        signedIn ? QStringLiteral("Settings\u2026") : QStringLiteral("Open Oru Server"),
                        std::move(gear), 17),
        0, Qt::AlignVCenter);
    return box;
}

QWidget* QuickMenu::signedInBody(const VmReader& vm)
{
    const Look look = Look::of(this);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kGap);

    column->addWidget(
        new StatusCard({.viewModel = vm.raw(), .titleSize = 19, .showChips = false, .showLine = true}));

    // Both buttons get stretch 1 and so share the row evenly: of 300 across, 8 go to the gap and
    // 146 to each.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(new BigButton({.label = QStringLiteral("Connect a phone"),
                                      .onTap = [this] { send(QStringLiteral("openConnect"), keysArgs()); },
                                      .accent = true,
                                      .icon = new OruIcon(OruIcons::qr(), 20, ColorRole::OnAccent),
                                      .height = 64,
                                      .horizontal = false}),
                       1);
    buttons->addWidget(new BigButton({.label = QStringLiteral("Open Oru"),
                                      .onTap = [this] { send(QStringLiteral("openOru")); },
                                      .accent = false,
                                      .icon = new OruAppIcon(22, 6),
                                      .height = 64,
                                      .horizontal = false}),
                       1);
    column->addLayout(buttons);

    // Left out altogether without an update, so the panel gets shorter; the height report after
    // the rebuild passes that on.
    if (vm.flag("updateAvailable"))
        column->addWidget(new UpdateCard({.viewModel = vm.raw(),
                                          .onUpdate = [this] { send(QStringLiteral("updateNow")); },
                                          .badgeSize = 38}));

    // The handler only sends the wish, such as {"on": true}. The menu keeps no copy of it, and the
    // next rebuild draws whatever the view model says by then.
    column->addWidget(new AwayRow({.away = vm.optBool("away"), .onChanged = [this](bool on) {
                                       send(QStringLiteral("setAway"), Value{{"on", on}});
                                   }}));
    column->addWidget(new TodayCard({.entries = vm.maps("today")}, m_clock));
    Q_UNUSED(look);
    return box;
}

// What is shown without signing in hangs on "glance": the chips, the figures, the update and away
// lines and today's entries all need it. Without it, only the status card and the "Open Oru"
// button remain. New content that tells something about the server belongs behind the same flag.
QWidget* QuickMenu::signedOutBody(const VmReader& vm)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kGap);
    const bool glance = vm.flag("glance");

    // Stays null in any phase other than "needsLogin" and "ready", and the status card then gets
    // no button. The gear in the header still leads to the main window in that case.
    QWidget* trailing = nullptr;
    const QString phase = vm.text("phase");
    if (phase == QLatin1String("needsLogin") || phase == QLatin1String("ready")) {
        // Left-aligned: the button keeps its own width inside a row.
        trailing = new QWidget;
        auto* row = new QHBoxLayout(trailing);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new AccentButton(
            {.label = vm.flag("locked") ? QStringLiteral("Unlock…") : QStringLiteral("Sign in…"),
             .onTap = [this] { command(QStringLiteral("showMain")); },
             .height = 32}));
        row->addStretch(1);
    }
    column->addWidget(new StatusCard({.viewModel = vm.raw(),
                                      .titleSize = 19,
                                      .trailing = trailing,
                                      .showChips = glance,
                                      .showLine = true}));

    if (glance) {
        const std::vector<Value> stats = vm.maps("stats");
        // An empty list adds no row at all, which also avoids a second gap in the column.
        if (!stats.empty())
            column->addWidget(new StatRow(stats));
        if (vm.flag("updateAvailable")) {
            // With version "2.1" the line reads "Version 2.1 is ready"; without one it falls back
            // to the general wording. It is a read-only line, not the update card of the signed-in
            // body, because installing needs a sign-in.
            const std::optional<QString> version = vm.optText("updateVersion");
            column->addWidget(new ReadOnlyLine(version ? QStringLiteral("Version %1 is ready").arg(*version)
                                                       : QStringLiteral("An update is ready"),
                                               QStringLiteral("Sign in to install")));
        }
        // Null means there is nothing to say about away access, so the whole line is dropped and
        // not shown with an empty value.
        if (!vm.value("awayWord").is_null())
            column->addWidget(
                new ReadOnlyLine(QStringLiteral("Away-from-home access"), vm.textForm("awayWord")));
    }

    column->addWidget(new BigButton({.label = QStringLiteral("Open Oru"),
                                     .onTap = [this] { send(QStringLiteral("openOru")); },
                                     .accent = false,
                                     .icon = new OruAppIcon(22, 6),
                                     .height = 56,
                                     .horizontal = true}));
    if (glance)
        column->addWidget(new TodayCard({.entries = vm.maps("today")}, m_clock));
    return box;
}

QWidget* QuickMenu::footer(const VmReader& vm)
{
    const Look look = Look::of(this);
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QString version = vm.textForm("version");
    row->addWidget(
        line(version.isEmpty() ? QStringLiteral("Oru Server") : QStringLiteral("Oru Server %1").arg(version),
             look.ui(12, {.role = ColorRole::Sub})),
        1);
    auto* quitText = line(QStringLiteral("Quit…"), look.ui(12.5, {.role = ColorRole::Sub, .weight = 500}));
    // The Press announces the fuller "Quit Oru Server", so the short visible word is kept from
    // screen readers.
    quitText->setAccessibleHidden(true);
    auto* quit = new Press(
        quitText, [this] { send(QStringLiteral("quit")); }, QStringLiteral("Quit Oru Server"));
    // Keeps the opening focus off this control, where a stray Return would ask to quit.
    quit->setProperty(kNoLandingProperty, true);
    row->addWidget(quit);
    return box;
}

// The height the content wants at the panel's fixed width, whatever size the panel has now.
// Wrapped text makes height depend on width, so the layout is asked for the height at kWidth; the
// plain size hint, worked out for the content's preferred width, serves only layouts without that
// dependence. Gives 0 before there is content.
double QuickMenu::naturalHeight() const
{
    if (!m_content)
        return 0;
    QLayout* layout = m_content->layout();
    // The panel's own width, also before it is first shown (a hidden widget's width is not yet its own).
    const int w = kWidth;
    if (layout && layout->hasHeightForWidth())
        return layout->totalHeightForWidth(w);
    return m_content->sizeHint().height();
}

bool QuickMenu::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends the holder a LayoutRequest when something inside it changes its size needs. The
    // event is only observed and passed on, as the holder's layout still has to act on it.
    if (watched == m_holder && event->type() == QEvent::LayoutRequest)
        reportHeightLater();
    return QWidget::eventFilter(watched, event);
}

// Folds a burst of changes into one report: a rebuild and the layout requests that follow it, all
// before the timer fires, measure the height once.
void QuickMenu::reportHeightLater()
{
    if (m_reportQueued)
        return;
    m_reportQueued = true;
    // After the frame: by then the new content is laid out.
    QTimer::singleShot(0, this, [this] {
        // Cleared before measuring, so a change that the report itself brings about can queue
        // another one.
        m_reportQueued = false;
        reportHeight();
    });
}

// Sends the height only when it differs from the last one sent: 412 followed by 412 is silent, 412
// followed by 436 is sent. This also ends the round trip. Resizing the panel can cause new layout
// requests, but the natural height does not depend on the panel's current size, so the repeat
// measurement stops here.
void QuickMenu::reportHeight()
{
    if (!m_content)
        return;
    const double height = naturalHeight();
    if (m_reported && *m_reported == height)
        return;
    m_reported = height;
    command(QStringLiteral("quickHeight"), Value{{"height", height}});
}

} // namespace oru
