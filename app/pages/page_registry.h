#pragma once

#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace oru {

class ShellBridge;

// One dashboard page: the route it answers (exactly, or every route that begins with it when `prefix`), and
// how it is made. `route` given to `make` is the whole route (a Nook page reads its id from it).
struct PageEntry {
    QString route;
    bool prefix = false;
    std::function<QWidget*(ShellBridge& bridge, const QString& route)> make;
};

// Every page, in the order routes are matched. A page adds one line to the table in page_registry.cpp.
const std::vector<PageEntry>& dashboardPages();

// The page for `route`; any route that names no page gets the status page.
QWidget* makeDashboardPage(ShellBridge& bridge, const QString& route);

} // namespace oru
