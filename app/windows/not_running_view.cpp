/*
 * Tells the person why no server is running and lets them start over. The view keeps no outcome of
 * its own: the button calls initialize() on the shared DesktopState, and the subtitle is read from
 * that state again each time it signals a change.
 */
#include "not_running_view.h"

#include "app/core/desktop_state.h"
#include "app/windows/main_blocks.h"
#include "app/windows/main_texts.h"
#include "engine/detach.h"

#include <QPointer>
#include <QVBoxLayout>

namespace oru {

NotRunningView::NotRunningView(DesktopState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setAccessibleName(QStringLiteral("Oru Server isn\u2019t running"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kViewMargins);
    auto* group = new QWidget;
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(22);
    m_hero = new Hero(QStringLiteral("Oru Server isn\u2019t running"));
    groupLayout->addWidget(m_hero);
    auto* again = new WideButton(QStringLiteral("Try again"));
    // The state outlives this view; starting over replaces the view at once.
    QPointer<DesktopState> target(&m_state);
    again->setAction([target] {
        if (target)
            detach(target->initialize(), "desktop");
    });
    groupLayout->addWidget(again);
    placeAThirdDown(this, group);
    connect(&m_state, &DesktopState::changed, this, &NotRunningView::refresh);
    // The signal covers later changes only, so the first subtitle is set here, after m_hero has
    // been made.
    refresh();
}

// The state's own problem text wins; the fixed sentence stands in whenever there is none.
void NotRunningView::refresh()
{
    m_hero->setSubtitle(m_state.problem().value_or(
        QStringLiteral("No Oru server is running on this Mac, and this copy has none to start.")));
}

} // namespace oru
