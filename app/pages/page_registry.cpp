/*
 * Turns a dashboard route into a page widget. A table built once pairs each route with a maker;
 * the lookup walks it in order, lets the first matching entry make the page, and otherwise runs
 * the maker of the Status entry. Each lookup runs a maker again, with the whole route passed on.
 */
#include "page_registry.h"

#include "app/pages/advanced_page.h"
#include "app/pages/connect_page.h"
#include "app/pages/family_page.h"
#include "app/pages/models_page.h"
#include "app/pages/nook_page.h"
#include "app/pages/nooks_page.h"
#include "app/pages/security_page.h"
#include "app/pages/settings_page.h"
#include "app/pages/status_page.h"

namespace oru {

// `Vozur` matches exactly, while `Vozur/` matches by its beginning: `Vozur/abc` loses its first 6
// characters and NookPage gets `abc`. That 6 is the prefix's length, so the two must change
// together.
const std::vector<PageEntry>& dashboardPages()
{
    // Matched in this order; the last entry answers every other route.
    static const std::vector<PageEntry> pages = {
        {QStringLiteral("Settings"), false,
         [](ShellBridge& b, const QString&) -> QWidget* { return new SettingsPage(b); }},
        {QStringLiteral("Vozur"), false,
         [](ShellBridge& b, const QString&) -> QWidget* { return new NooksPage(b); }},
        {QStringLiteral("Vozur/"), true,
         [](ShellBridge& b, const QString& r) -> QWidget* { return new NookPage(b, r.mid(6)); }},
        {QStringLiteral("Family"), false, FamilyPage::make},
        {QStringLiteral("Models"), false, ModelsPage::make},
        {QStringLiteral("Connect"), false, makeConnectPage},
        {QStringLiteral("Settings/Advanced"), false, makeAdvancedPage},
        {QStringLiteral("Settings/Security"), false, makeSecurityPage},
        {QStringLiteral("Status"), false,
         [](ShellBridge& b, const QString&) -> QWidget* { return new StatusPage(b); }},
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
    // The fallback is found by its route name, not its place in the table, so renaming that entry
    // would leave unknown routes with nullptr.
    for (const PageEntry& page : pages) {
        if (page.route == QLatin1String("Status"))
            return page.make(bridge, route);
    }
    return nullptr;
}

} // namespace oru
