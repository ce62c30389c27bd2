/*
 * Shows the warning card for a safety check that is off, and runs the flow that turns it back on.
 * The two are separate: the banner only calls the function it was given, and whoever places it
 * connects that to turnSafetyCheckBackOn. The flow waits twice, first for the user's answer and
 * then for the bridge's fix, and both waits are tied to the page as it is shown now.
 */
#include "safety_check_banner.h"

#include "app/core/bridge/server_actions.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/pages/page_flow.h"
#include "app/shell/cards/status_dot.h"
#include "app/shell/cards/tile.h"
#include "app/shell/controls/accent_button.h"
#include "app/shell/glass/glass_dialog.h"
#include "app/shell/glass/shell_toast.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "engine/lifetime.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace oru {

SafetyCheckBanner::SafetyCheckBanner(std::function<void()> onTurnBackOn, QWidget* parent) : QWidget(parent)
{
    const Look look(false);
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new StatusDot(9, 4, QStringLiteral("attention")), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(new OruText(QStringLiteral("A safety check is turned off"),
                                  look.ui(15, {.role = ColorRole::Text, .weight = 600})));
    column->addWidget(new OruText(
        QStringLiteral(
            "Oru normally makes sure it only works with its own parts on this Mac, so no other app can "
            "pretend to be one. That check is off right now. If you didn\u2019t turn it off yourself, "
            "turn it back on."),
        look.ui(13, {.role = ColorRole::Sub})));
    column->addWidget(new AccentButton({.label = QStringLiteral("Turn back on"),
                                        .onTap = std::move(onTurnBackOn),
                                        .height = 32,
                                        .id = QStringLiteral("safety-check-on")}),
                      0, Qt::AlignLeft);
    row->addLayout(column, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Tile(body, {.strong = true}));
    layout->addStretch(1); // room to spare stays below the card, not inside it
}

QCoro::Task<> turnSafetyCheckBackOn(QWidget* context, ShellBridge& bridge)
{
    // Taken before the first wait, so both waits belong to the stay on screen in which the button
    // was pressed.
    const Owner shown = shownPage(context);
    auto asking = awaitFor(
        shown,
        confirmGlass(context, {.title = QStringLiteral("Turn the safety check back on?"),
                               .body = QStringLiteral("Oru Server restarts to finish. Phones reconnect on "
                                                      "their own. You\u2019ll sign in again on this Mac."),
                               .confirmLabel = QStringLiteral("Turn back on")}));
    const auto confirmed = co_await std::move(asking);
    // An empty `confirmed` means the wait ended without an answer; a false value inside it means
    // the user declined. Either way no fix is started. `bridge` is a reference used after this
    // wait, so it must outlive the question.
    if (!confirmed || !*confirmed)
        co_return;
    auto fixing = awaitFor(shown, bridge.actions().runFix(QStringLiteral("turnSafetyCheckOn")));
    const auto failure = co_await std::move(fixing);
    // Said only where it can be seen: not in a hidden window.
    if (failure && *failure && context->isVisible())
        shellToast(context, **failure);
}

} // namespace oru
