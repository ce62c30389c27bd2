#pragma once

#include "engine/lifetime.h"

#include <QObject>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace oru {

// The toast for a change the server did not take.
inline const QString kCouldNotSave = QStringLiteral("Couldn\u2019t save. Try again in a moment.");
// Said where a read failed, next to a way to try again: never shown as an empty list.
inline const QString kCouldNotLoad = QStringLiteral("Couldn\u2019t load this. Try again in a moment.");

// What a page's flow asks after each await before it shows anything (a toast, a dialog, a busy flag, a
// route): is the page still shown? A page the dashboard keeps (KeptPage) counts as shown only for the visit
// the flow began in, so leaving its route ends the flow even when the page comes back meanwhile; any other
// page while it lives. Take it when the flow starts and await through it:
//
//     const Owner shown = shownPage(this);
//     auto asking = awaitFor(shown, m_client->familyContext());
//
// What is owed to the bridge or the updater (a refresh after a change) goes on without the page: await it
// through the bridge (awaitOrDrop) and ask `shown` only for what is shown.
Owner shownPage(const QObject* page);

// Runs one of a page's flows for the page, with nobody awaiting it: `ended` is called once the flow is over,
// also when it failed or the page's route was left meanwhile (so it must show nothing then), but not when
// the page went first. A failure is logged, never shown.
void runPageFlow(QObject* page, QCoro::Task<> flow, std::function<void()> ended, const char* area);

} // namespace oru
