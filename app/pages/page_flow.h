#pragma once

#include <QObject>
#include <functional>
#include <qcoro/qcorotask.h>

namespace oru {

// Runs one of a page's flows for the page, with nobody awaiting it: `ended` is called once the flow is over,
// also when it failed, but not when the page went first. A failure is logged, never shown.
void runPageFlow(QObject* page, QCoro::Task<> flow, std::function<void()> ended, const char* area);

} // namespace oru
