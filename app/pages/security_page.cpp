/*
 * Draws the security page from two answers of the server, the readiness report and the admin
 * flags, which load side by side. Each load stores its answer in a member and calls rebuild, which
 * draws the whole page from those members, so the answers may come in either order. The header is
 * replaced only when its subtitle changes, the body on every rebuild. Before an old part goes, the
 * keyboard's place in it is noted and then handed to its successor.
 */
#include "security_page.h"

#include "app/core/bridge/routes.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_state.h"
#include "app/pages/safety_check_banner.h"
#include "app/pages/security_wording.h"
#include "app/shell/cards/status_dot.h"
#include "app/shell/controls/loader.h"
#include "app/shell/focus/keys_kept.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "app/shell/rows/settings_rows.h"
#include "app/shell/rows/sub_page_header.h"
#include "engine/lifetime.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <optional>

namespace oru {

namespace {

const QString kLead = QStringLiteral("What Oru’s checks noticed. ");

// Gives lines such as `pages: security flags unreadable: ...`, where `what` names the load that
// failed.
void pageLog(const char* what, const std::exception& e)
{
    qInfo().noquote() << QStringLiteral("pages: security ") + QLatin1String(what) +
                             QStringLiteral(" unreadable: ") + QString::fromUtf8(e.what());
}

} // namespace

// The layout and the first drawing come before the loads, because each load ends in rebuild, which
// needs m_layout.
SecurityPage::SecurityPage(ShellBridge& bridge, QWidget* parent) : QWidget(parent), m_bridge(bridge)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    rebuild();
    // Both start now; whichever answers first is drawn first.
    detachFor(this, loadReadiness(), "pages");
    detachFor(this, loadFlags(), "pages");
}

// Every outcome but one reaches the end, where m_loading is cleared and the page redrawn: after an
// exception `readiness` is still empty, and that is what makes the body say it couldn't load. The
// exception is an empty `answer`, which means the page itself is gone, so no member may be
// touched.
QCoro::Task<> SecurityPage::loadReadiness()
{
    std::optional<OruSecurityReadiness> readiness;
    try {
        auto asking = awaitFor(this, m_bridge.state().client().securityReadiness());
        auto answer = co_await std::move(asking);
        if (!answer)
            co_return;
        readiness = std::move(*answer);
    } catch (const std::exception& e) {
        // A malformed answer reads like none: the page says it couldn't load.
        pageLog("readiness", e);
    }
    m_readiness = std::move(readiness);
    m_loading = false;
    rebuild();
}

// Flags only refine the counts, so a failure is logged and nothing is redrawn. If they arrive
// before the readiness report, the rebuild still shows the spinner, and the stored flags are used
// once the report is in.
QCoro::Task<> SecurityPage::loadFlags()
{
    try {
        auto asking = awaitFor(this, m_bridge.state().client().adminFlags());
        auto answer = co_await std::move(asking);
        if (!answer)
            co_return;
        m_flags = std::move(*answer);
    } catch (const std::exception& e) {
        // Without flags the last row keeps its "without a code" form.
        pageLog("flags", e);
        co_return;
    }
    rebuild();
}

void SecurityPage::rebuild()
{
    const QString subtitle = kLead + strangersLine(m_readiness);
    std::optional<KeysInPart> headerKeys;
    // The subtitle depends on the readiness report, so a rebuild caused by the flags alone leaves
    // the header as it is.
    if (!m_header || subtitle != m_headerSubtitle) {
        auto* header =
            new SubPageHeader({.backTo = QStringLiteral("Settings"),
                               .onBack = [this] { m_bridge.routes().setRoute(QStringLiteral("Settings")); },
                               .title = QStringLiteral("Security"),
                               .subtitle = subtitle});
        if (m_header) {
            headerKeys.emplace(m_header); // "Back to Settings" keeps them when the subtitle changes
            // replaceWidget puts the new header in the old one's place and returns the old layout
            // item, which the caller owns; deleting it frees the item, not the widget. The widget
            // is hidden at once because deleteLater keeps it until the event loop runs. The keys
            // are noted before that, since Qt takes the focus from a widget that is hidden.
            delete m_layout->replaceWidget(m_header, header);
            m_header->hide();
            m_header->deleteLater();
        } else {
            m_layout->addWidget(header);
        }
        m_header = header;
        m_headerSubtitle = subtitle;
    }

    QWidget* body = makeBody();
    const KeysInPart bodyKeys(m_body);
    if (m_body) {
        delete m_layout->replaceWidget(m_body, body);
        m_body->hide();
        m_body->deleteLater();
    } else {
        m_layout->addWidget(body);
        // Added once, with the first body. Later bodies take the same place in the layout, so the
        // stretch stays last.
        m_layout->addStretch(1); // all the room left, none of it inside the body
    }
    m_body = body;
    // A layout shows a part added to a shown page only from the event loop: shown now, the next frame has it.
    if (isVisible()) {
        for (QWidget* part : {static_cast<QWidget*>(m_header), m_body})
            if (part && part->isHidden())
                part->show();
        m_layout->activate();
    }
    // On a visible page this must follow the showing above, as a hidden widget can't hold the
    // keyboard focus.
    if (headerKeys)
        headerKeys->handTo(m_header);
    bodyKeys.handTo(m_body);
}

// Returns one of three bodies: the spinner while loading, the apology when there is no report, or
// the full page. Loading is tested first, because the report can be missing in that case too. The
// body has no parent until rebuild puts it in the layout.
QWidget* SecurityPage::makeBody()
{
    const Look look(false);
    // The former slot belongs to the body about to be deleted, so the pointer is cleared even when
    // no new slot follows.
    m_safetySlot = nullptr;
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (m_loading) {
        auto* spinner = new OruSpinner;
        spinner->setFixedSize(18, 18);
        column->addSpacing(24);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        column->addSpacing(24);
        return body;
    }
    if (!m_readiness) {
        column->addWidget(new OruText(QStringLiteral("Couldn’t load this. Try again in a moment."),
                                      look.ui(12.5, {.role = ColorRole::Sub})));
        return body;
    }

    if (m_readiness->safetyCheckOff) {
        // The same banner as on the status page; turning the check back on asks first.
        m_safetySlot = new QWidget;
        m_safetySlot->setObjectName(QStringLiteral("oruSafetyCheckSlot"));
        auto* slotLayout = new QVBoxLayout(m_safetySlot);
        slotLayout->setContentsMargins(0, 0, 0, 14);
        slotLayout->setSpacing(0);
        // The button's function holds a guarded pointer, so a press that arrives after the page is
        // gone does nothing.
        QPointer<SecurityPage> self(this);
        slotLayout->addWidget(new SafetyCheckBanner([self] {
            if (self)
                detachFor(self.data(), turnSafetyCheckBackOn(self.data(), self->m_bridge), "pages");
        }));
        column->addWidget(m_safetySlot);
    }

    column->addWidget(new SectionLabel(QStringLiteral("Devices")));
    column->addWidget(makeDevices());
    column->addSpacing(16);
    column->addWidget(new SectionLabel(sinceCaption(*m_readiness, m_bridge.state().clock())));
    column->addWidget(makeCounts());
    column->addSpacing(12);
    auto* note =
        new OruText(QStringLiteral("Counts only: never who, what was searched, or where a link pointed."),
                    look.ui(12, {.role = ColorRole::Sub, .height = 1.4}));
    column->addWidget(note);
    return body;
}

// Needs m_readiness to be set, which makeBody checks first. The group opens with a summary row,
// followed by a row for each device: three devices give four rows, and none gives the summary
// alone, without a subtitle.
QWidget* SecurityPage::makeDevices()
{
    const Look look(false);
    const Clock& clock = m_bridge.state().clock();
    const auto& devices = m_readiness->needUpdate;
    std::vector<QWidget*> rows;
    std::optional<QString> subtitle;
    if (!devices.isEmpty())
        subtitle = untilUpdatedLine(m_readiness->enforcing, m_readiness->graceUntil, clock);
    rows.push_back(new LineRow({.title = needUpdateTitle(devices.size()), .subtitle = subtitle}));

    for (const OruDeviceNeedingUpdate& device : devices) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 8);
        line->setSpacing(0);
        line->addWidget(new StatusDot(7, 3, QStringLiteral("attention")), 0, Qt::AlignVCenter);
        line->addSpacing(8);
        line->addWidget(new OruText(device.label, look.ui(13.5, {.role = ColorRole::Text, .weight = 500})),
                        1);
        auto* used = new OruText(usedLine(device.lastSeenAt, clock), look.ui(12, {.role = ColorRole::Sub}));
        // The label takes the spare width and this text stays on one line at the right end.
        used->setWrap(false);
        line->addWidget(used, 0, Qt::AlignVCenter);
        rows.push_back(row);
    }
    return new Group(std::move(rows));
}

// Also needs m_readiness. The flags may still be missing here; the count rows are worked out
// without them and made again when they arrive.
QWidget* SecurityPage::makeCounts()
{
    const Look look(false);
    std::vector<QWidget*> rows;
    for (const SecurityCountRow& count : securityCountRows(*m_readiness, m_flags)) {
        auto* number = new OruText(QString::number(count.count), look.ui(17, {.weight = 600}));
        number->setWrap(false);
        rows.push_back(new LineRow({.title = count.title, .subtitle = count.subtitle, .trailing = number}));
    }
    return new Group(std::move(rows));
}

// Has the shape the page table expects of a maker; the route is ignored because this page has only
// one form. The page comes without a parent, so the caller must give it one or delete it.
QWidget* makeSecurityPage(ShellBridge& bridge, const QString&)
{
    return new SecurityPage(bridge);
}

} // namespace oru
