#include "family_page.h"

#include "app/client/oru_client.h"
#include "app/core/desktop_state.h"
#include "app/core/health.h"
#include "app/core/shell_bridge.h"
#include "app/pages/member_photo.h"
#include "app/shell/big_button.h"
#include "app/shell/glass_dialog.h"
#include "app/shell/loader.h"
#include "app/shell/look.h"
#include "app/shell/oru_icons.h"
#include "app/shell/oru_text.h"
#include "app/shell/press.h"
#include "app/shell/settings_rows.h"
#include "app/shell/tile.h"
#include "engine/lifetime.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <exception>

namespace oru {

namespace {

constexpr double kPhotoSize = 34;

// A read that can't be understood counts as an empty answer, so the page still shows what it has.
template <typename T> QCoro::Task<T> readOrEmpty(QCoro::Task<T> reading, const char* what)
{
    try {
        co_return co_await std::move(reading);
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("family: %1 unreadable: %2")
                                 .arg(QLatin1String(what), QString::fromUtf8(e.what()));
    }
    co_return T{};
}

// The 7-point dot before a family's delivery line, coloured by its tone.
class ToneDot : public QWidget {
public:
    explicit ToneDot(QString tone) : m_tone(std::move(tone)) { setFixedSize(7, 7); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Look look = Look::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_tone == QLatin1String("good")   ? look.ok()
                   : m_tone == QLatin1String("warn") ? look.warn()
                                                     : look.idle());
        p.drawEllipse(QRectF(0, 0, 7, 7));
    }

private:
    QString m_tone;
};

ColorRole toneTextRole(const QString& tone)
{
    if (tone == QLatin1String("good"))
        return ColorRole::OkText;
    if (tone == QLatin1String("warn"))
        return ColorRole::WarnText;
    return ColorRole::Sub;
}

OruText* familyLine(const QString& text, const TextStyle& style)
{
    auto* label = new OruText(text, style);
    label->setMaxLines(1);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

OruText* note(const QString& text)
{
    auto* label = new OruText(text, Look(false).ui(12, {.role = ColorRole::Sub, .height = 1.45}));
    label->setContentsMargins(4, 0, 4, 0);
    return label;
}

} // namespace

QWidget* FamilyPage::make(ShellBridge& bridge, const QString&)
{
    return new FamilyPage(bridge);
}

FamilyPage::FamilyPage(ShellBridge& bridge, QWidget* parent)
    : QWidget(parent), m_bridge(bridge), m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("familyPage"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    rebuild();
}

void FamilyPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    detachFor(this, load(), "family");
}

QString FamilyPage::displayName(const OruDevice& device, const std::optional<OruMember>& member)
{
    // A found member decides the person even when their name is blank.
    const QString person = member ? member->firstName() : device.userName.value_or(QString());
    return person.isEmpty() ? device.deviceName : person + QStringLiteral(" · ") + device.deviceName;
}

QCoro::Task<> FamilyPage::load()
{
    // Loads may overlap (a removal's reload during the first one): only the newest is shown, so an older
    // answer can't bring back a device that was just removed.
    const int serial = ++m_loadSerial;
    OruClient& client = m_bridge.state().client();
    auto devicesRead = awaitFor(this, readOrEmpty(client.listFamilyDevices(), "devices"));
    const auto devices = co_await std::move(devicesRead);
    if (!devices)
        co_return;
    auto contextRead = awaitFor(this, readOrEmpty(client.familyContext(), "family context"));
    const auto context = co_await std::move(contextRead);
    if (!context)
        co_return;
    auto familiesRead = awaitFor(this, readOrEmpty(client.listConnectedFamilies(), "connected families"));
    const auto families = co_await std::move(familiesRead);
    if (!families || serial != m_loadSerial)
        co_return;

    QList<OruDevice> active;
    for (const OruDevice& device : *devices) {
        if (device.status == QLatin1String("active"))
            active.append(device);
    }
    m_devices = active;
    m_members.clear();
    for (const OruMember& member : context->members)
        m_members.insert(member.id, member); // a later entry with the same id wins
    m_families.clear();
    for (const OruConnectedFamily& family : *families) {
        if (family.state != QLatin1String("disconnected"))
            m_families.append(family);
    }
    rebuild();
    emit loaded();
}

QCoro::Task<> FamilyPage::remove(OruDevice device, QString name)
{
    auto asking = awaitFor(
        this,
        confirmGlass(this, {.title = QStringLiteral("Remove ") + name + QStringLiteral("?"),
                            .body = QStringLiteral("That device will no longer reach Oru until it joins "
                                                   "again from the Oru app."),
                            .confirmLabel = QStringLiteral("Remove")}));
    const auto confirmed = co_await std::move(asking);
    if (!confirmed || !*confirmed)
        co_return;
    auto revoking = awaitFor(this, m_bridge.state().client().revokeDevice(device.id));
    const auto revoked = co_await std::move(revoking);
    if (!revoked)
        co_return;
    if (!*revoked) {
        m_bridge.say(QStringLiteral("Couldn\u2019t remove that device just now."));
        co_return;
    }
    auto reloading = awaitFor(this, load());
    if (!co_await std::move(reloading))
        co_return;
    // The bridge's device count, health and view model follow; nobody waits for them here.
    detachFor(&m_bridge, m_bridge.refreshExtras(), "family");
}

void FamilyPage::rebuild()
{
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(new SectionLabel(QStringLiteral("Connected devices"),
                                       m_devices ? std::optional<QString>(QString::number(m_devices->size()))
                                                 : std::nullopt));
    if (!m_devices) {
        auto* spinner = new OruSpinner;
        spinner->setFixedSize(28, 28);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
    } else if (m_devices->isEmpty()) {
        column->addWidget(new Tile(new OruText(QStringLiteral("No devices are connected yet."),
                                               Look(false).ui(13, {.role = ColorRole::Sub}))));
    } else {
        std::vector<QWidget*> rows;
        for (const OruDevice& device : *m_devices)
            rows.push_back(deviceRow(device));
        column->addWidget(new Group(rows, true));
    }

    column->addSpacing(14);
    column->addWidget(new BigButton(
        {.label = QStringLiteral("Connect a phone"),
         .onTap = [this] { m_bridge.open(QStringLiteral("Connect"), QStringLiteral("Family")); },
         .accent = true,
         .icon = new OruIcon(OruIcons::qr(), 20, ColorRole::OnAccent),
         .height = 52}));
    column->addSpacing(10);
    column->addWidget(
        note(QStringLiteral("Family members and their devices join from the Oru app. Anything "
                            "that can reach this server shows up here, where you can remove it.")));

    if (!m_families.isEmpty()) {
        column->addSpacing(22);
        column->addWidget(
            new SectionLabel(QStringLiteral("Connected families"), QString::number(m_families.size())));
        std::vector<QWidget*> rows;
        for (const OruConnectedFamily& family : m_families)
            rows.push_back(familyRow(family));
        column->addWidget(new Group(rows, true));
        column->addSpacing(10);
        column->addWidget(
            note(QStringLiteral("Connecting with another family happens in the Oru app. Oru keeps "
                                "trying any message that\u2019s waiting.")));
    }
    column->addStretch(1); // a short page keeps its headers at their height; the room left stays below
    m_column->addWidget(m_body);
}

QWidget* FamilyPage::deviceRow(const OruDevice& device)
{
    const Look look(false);
    std::optional<OruMember> member;
    if (device.userId) {
        const auto it = m_members.constFind(*device.userId);
        if (it != m_members.constEnd())
            member = *it;
    }
    const QString name = displayName(device, member);
    const QString presence = devicePresenceLabel(device.lastSeenAt, m_bridge.state().clock());

    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(12);
    layout->addWidget(new MemberPhoto(m_bridge, member, kPhotoSize), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(familyLine(name, look.ui(13.5, {.weight = 600})));
    const bool now = presence == QLatin1String("Active now");
    texts->addWidget(familyLine(presence, look.ui(12, {.role = now ? ColorRole::OkText : ColorRole::Sub})));
    layout->addLayout(texts, 1);

    auto* close = new Press(
        new OruIcon(OruIcons::close(), 14, ColorRole::Sub),
        [this, device, name] { detachFor(this, remove(device, name), "family"); },
        QStringLiteral("Remove ") + name);
    close->setFixedSize(24, 24);
    layout->addWidget(close, 0, Qt::AlignVCenter);
    return row;
}

QWidget* FamilyPage::familyRow(const OruConnectedFamily& family)
{
    const Look look(false);
    const DeliverySummary delivery = deliveryLine(family, m_bridge.state().clock());

    auto* row = new QWidget;
    // One node for assistive technology: the family and how its messages are doing.
    row->setAccessibleName(family.familyName + QStringLiteral(". ") + delivery.text);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(12);
    layout->addWidget(MemberPhoto::ofFamily(m_bridge, family.familyName, family.photoPath, kPhotoSize), 0,
                      Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = familyLine(family.familyName, look.ui(13.5, {.weight = 600}));
    title->setAccessibleHidden(true);
    texts->addWidget(title);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(new ToneDot(delivery.tone), 0, Qt::AlignVCenter);
    auto* text = familyLine(delivery.text, look.ui(12, {.role = toneTextRole(delivery.tone)}));
    text->setAccessibleHidden(true);
    line->addWidget(text, 1);
    texts->addLayout(line);
    layout->addLayout(texts, 1);
    return row;
}

} // namespace oru
