#include "page_registry.h"

#include "app/pages/advanced_page.h"
#include "app/pages/connect_page.h"
#include "app/pages/security_page.h"

#include <QLabel>

namespace oru {

namespace {

// Until the status page lands, every route shows a plain line.
QWidget* placeholderPage(ShellBridge&, const QString& route)
{
    auto* label = new QLabel(route);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

const std::vector<PageEntry>& dashboardPages()
{
    // Matched in this order; the last entry answers every other route.
    static const std::vector<PageEntry> pages = {
        {QStringLiteral("Status"), false, placeholderPage},
        {QStringLiteral("Connect"), false, makeConnectPage},
        {QStringLiteral("Settings/Advanced"), false, makeAdvancedPage},
        {QStringLiteral("Settings/Security"), false, makeSecurityPage},
    };
    return pages;
}

QWidget* makeDashboardPage(ShellBridge& bridge, const QString& route)
{
    const auto& pages = dashboardPages();
    for (const PageEntry& page : pages) {
        if (page.prefix ? route.startsWith(page.route) : route == page.route)
            return page.make(bridge, route);
    }
    for (const PageEntry& page : pages) {
        if (page.route == QLatin1String("Status"))
            return page.make(bridge, route);
    }
    return nullptr;
}

} // namespace oru
