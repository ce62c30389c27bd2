#include "page_registry.h"

#include "app/pages/nook_page.h"
#include "app/pages/nooks_page.h"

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
        {QStringLiteral("Vozur"), false,
         [](ShellBridge& b, const QString&) -> QWidget* { return new NooksPage(b); }},
        {QStringLiteral("Vozur/"), true,
         [](ShellBridge& b, const QString& r) -> QWidget* { return new NookPage(b, r.mid(6)); }},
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
