#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace oru {

// The toast for a change the server did not take.
inline const QString kCouldNotSave = QStringLiteral("Couldn\u2019t save. Try again in a moment.");
// Said where a read failed, next to a way to try again: never shown as an empty list.
inline const QString kCouldNotLoad = QStringLiteral("Couldn\u2019t load this. Try again in a moment.");

// Runs one of a page's flows for the page, with nobody awaiting it: `ended` is called once the flow is over,
// also when it failed, but not when the page went first. A failure is logged, never shown.
void runPageFlow(QObject* page, QCoro::Task<> flow, std::function<void()> ended, const char* area);

} // namespace oru
