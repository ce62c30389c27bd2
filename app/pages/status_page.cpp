#include "status_page.h"

#include "app/core/desktop_state.h"
#include "app/core/shell_bridge.h"
#include "app/pages/safety_check_banner.h"
#include "app/shell/accent_button.h"
#include "app/shell/app_icon.h"
#include "app/shell/big_button.h"
#include "app/shell/look.h"
#include "app/shell/oru_icons.h"
#include "app/shell/oru_text.h"
#include "app/shell/shell_toast.h"
#include "app/shell/soft_button.h"
#include "app/shell/status_card.h"
#include "app/shell/thin_progress.h"
#include "app/shell/tile.h"
#include "app/shell/today_card.h"
#include "app/shell/update_card.h"
#include "engine/lifetime.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace oru {

namespace {

QString textOf(const Value& map, std::string_view key)
{
    return textIfString(member(map, key)).value_or(QString());
}

Value mapOf(const Value& map, std::string_view key)
{
    const Value& v = member(map, key);
    return v.is_object() ? v : Value::object();
}

// The download being watched: name and percentage, with a thin bar under them.
QWidget* downloadTile(const Value& pull)
{
    const Look look(false);
    const Value& pctValue = member(pull, "pct");
    const double pct = pctValue.is_number() ? pctValue.get<double>() : 0.0;
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    auto* name = new OruText(QStringLiteral("Downloading ") + textOf(pull, "name") + QStringLiteral("\u2026"),
                             look.ui(13, {.role = ColorRole::Text, .weight = 600}));
    name->setMaxLines(1);
    row->addWidget(name, 1);
    row->addWidget(new OruText(QString::number(std::lround(pct)) + QLatin1Char('%'),
                               look.ui(13, {.role = ColorRole::Sub})));
    column->addLayout(row);
    column->addWidget(new ThinProgress(pct / 100.0, QStringLiteral("Model download")));
    return new Tile(body);
}

} // namespace

ProblemCard::ProblemCard(const Value& problem, std::function<void()> fix, QWidget* parent) : QWidget(parent)
{
    const Look look(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    auto* badge = new QWidget;
    badge->setFixedSize(34, 34);
    badge->setObjectName(QStringLiteral("warnTile"));
    auto* badgeLayout = new QVBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->addWidget(new OruIcon(OruIcons::warning(), 17, QColor(Qt::white)), 0, Qt::AlignCenter);
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(
        new OruText(textOf(problem, "title"), look.ui(14, {.role = ColorRole::WarnText, .weight = 600})));
    column->addWidget(new OruText(textOf(problem, "body"), look.ui(13, {.role = ColorRole::WarnText})));
    if (fix) {
        column->addSpacing(6);
        column->addWidget(
            new AccentButton(
                {.label = textOf(problem, "actionLabel"), .onTap = std::move(fix), .height = 30}),
            0, Qt::AlignLeft);
    }
    row->addLayout(column, 1);
}

void ProblemCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Look look = Look::of(this);
    QColor fill = look.warn();
    fill.setAlphaF(look.dark ? 0.20 : 0.14);
    QColor edge = look.warn();
    edge.setAlphaF(0.35);
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    if (auto* badge = findChild<QWidget*>(QStringLiteral("warnTile"))) {
        p.setPen(Qt::NoPen);
        p.setBrush(look.warnTile());
        p.drawRoundedRect(QRectF(badge->geometry()), 9, 9);
    }
}

StatusPage::StatusPage(ShellBridge& bridge, std::function<Value()> model, QWidget* parent)
    : QWidget(parent), m_bridge(bridge), m_model(std::move(model))
{
    if (!m_model)
        m_model = [&bridge] { return bridge.viewModel(); };
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 4, 0, 24);
    connect(&m_bridge, &ShellBridge::changed, this, &StatusPage::redraw);
    redraw();
}

void StatusPage::redraw()
{
    const Value model = m_model();
    const Value health = mapOf(model, "health");
    const QString kind = textIfString(member(health, "kind")).value_or(QStringLiteral("good"));
    const Value& problemsValue = member(health, "problems");
    const Value problems = problemsValue.is_array() ? problemsValue : Value::array();

    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget;
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    QWidget* turnOff = nullptr;
    if (kind == QLatin1String("offline")) {
        // Small and at the right of the card's foot, not a full-width bar.
        turnOff = new QWidget;
        auto* foot = new QHBoxLayout(turnOff);
        foot->setContentsMargins(0, 0, 0, 0);
        foot->addStretch(1);
        foot->addWidget(new SoftButton({.label = QStringLiteral("Turn off"),
                                        .onTap = [this] { fix(QStringLiteral("turnOffOffline")); },
                                        .height = 30}));
    }
    const bool oneProblem = kind == QLatin1String("attention") && problems.size() == 1;
    column->addWidget(new StatusCard({.viewModel = model,
                                      .titleSize = 20,
                                      .trailing = turnOff,
                                      .showChips = true,
                                      .showLine = !oneProblem}));

    const Value pull = mapOf(model, "pull");
    if (!pull.empty())
        column->addWidget(downloadTile(pull));

    if (kind == QLatin1String("attention")) {
        for (const Value& problem : problems) {
            if (!problem.is_object())
                continue;
            std::function<void()> onFix;
            if (const auto action = textIfString(member(problem, "action")))
                onFix = [this, name = *action] { fix(name); };
            column->addWidget(new ProblemCard(problem, std::move(onFix)));
        }
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(
        new BigButton(
            {.label = QStringLiteral("Connect a phone"),
             .onTap = [this] { m_bridge.open(QStringLiteral("Connect"), QStringLiteral("Status")); },
             .accent = true,
             .icon = new OruIcon(OruIcons::qr(), 20, ColorRole::OnAccent)}),
        1);
    buttons->addWidget(new BigButton({.label = QStringLiteral("Open Oru"),
                                      .onTap = [this] { detachFor(this, m_bridge.openOru(), "status"); },
                                      .icon = new OruAppIcon(22, 6, false)}),
                       1);
    column->addLayout(buttons);

    if (const Value& available = member(model, "updateAvailable");
        available.is_boolean() && available.get<bool>())
        column->addWidget(new UpdateCard(
            {.viewModel = model,
             .onUpdate = [this] { detachFor(this, updateServer(), "status"); },
             .onWhatsNew = [this] { m_bridge.setRoute(QStringLiteral("Settings/Updates")); }}));

    std::vector<Value> today;
    if (const Value& entries = member(model, "today"); entries.is_array())
        for (const Value& entry : entries)
            today.push_back(entry);
    column->addWidget(
        new TodayCard({.entries = std::move(today),
                       .onShowAll = [this] { m_bridge.openPopout(QStringLiteral("activity")); }},
                      m_bridge.state().clock()));
    m_layout->addWidget(m_content, 0, Qt::AlignTop);
}

void StatusPage::fix(const QString& action)
{
    if (action == QLatin1String("turnSafetyCheckOn")) {
        detachFor(this, turnSafetyCheckBackOn(this, m_bridge), "status");
        return;
    }
    detachFor(this, fixNow(action), "status");
}

QCoro::Task<> StatusPage::fixNow(QString action)
{
    auto fixing = awaitFor(this, m_bridge.runFix(action));
    const auto failure = co_await std::move(fixing);
    if (failure && *failure && isVisible())
        shellToast(this, **failure);
}

QCoro::Task<> StatusPage::updateServer()
{
    auto updating = awaitFor(this, m_bridge.updateNow());
    const auto route = co_await std::move(updating);
    if (route && *route)
        m_bridge.setRoute(**route);
}

} // namespace oru
