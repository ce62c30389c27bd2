/*
 * Ties a page's flow to the page: shownPage() says how long it counts as shown, and runPageFlow()
 * calls the end handler after success or failure, if the page still lives.
 */
#include "page_flow.h"

#include "app/pages/page_parts.h"
#include "engine/lifetime.h"

#include <QPointer>

namespace oru {

namespace {

QCoro::Task<> flowThenEnd(QPointer<QObject> page, QCoro::Task<> inner, std::function<void()> ended)
{
    try {
        co_await std::move(inner);
    } catch (...) {
        if (page && ended)
            ended();
        // Passed on so that detachFor() still learns of the failure.
        throw;
    }
    if (page && ended)
        ended();
}

} // namespace

Owner shownPage(const QObject* page)
{
    if (const auto* kept = dynamic_cast<const KeptPage*>(page))
        return kept->visit();
    return Owner(page);
}

void runPageFlow(QObject* page, QCoro::Task<> flow, std::function<void()> ended, const char* area)
{
    detachFor(page, flowThenEnd(QPointer<QObject>(page), std::move(flow), std::move(ended)), area);
}

} // namespace oru
