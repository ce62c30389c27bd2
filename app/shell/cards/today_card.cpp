/*
 * Builds the activity list once, in the constructor: a header, then either a placeholder or one
 * hairline and row per entry, in the order given. Time texts are worked out against the clock at
 * that moment and are not refreshed, so newer times need a new card. The type tags differ: they
 * pick their colours at each paint and so follow the current look.
 */
#include "today_card.h"

#include "app/client/iso_date.h"
#include "app/shell/cards/tile.h"
#include "app/shell/controls/press.h"
#include "app/shell/frame/vm_reader.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"
#include "app/shell/rows/settings_rows.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace oru {

namespace {

class TypeTag : public QWidget {
public:
    explicit TypeTag(const QString& type) : m_type(type)
    {
        setFixedSize(62, 20);
        // The accessible name is the whole word, even when the painted one is cut short with an
        // ellipsis.
        setAccessibleName(requestTypeWord(type));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto [bg, fg] = TodayCard::tagColors(m_type, Look::of(this).dark);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        // Look supplies only the font here; the text colour is the one from tagColors.
        const TextStyle style = Look(false).ui(11, {.weight = 600});
        const QFont font = style.font();
        const QFontMetricsF fm(font);
        // The pill is narrow: a wide inset would cut everyday types such as "daydream".
        const QString shown = fm.elidedText(requestTypeWord(m_type), Qt::ElideRight, width() - 6);
        p.setFont(font);
        p.setPen(fg);
        p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, shown);
    }

private:
    QString m_type;
};

} // namespace

// Types without a word of their own, unknown ones included, are shown as they came.
QString requestTypeWord(const QString& type)
{
    if (type == QLatin1String("daydream"))
        return QStringLiteral("dreaming");
    if (type == QLatin1String("connections"))
        return QStringLiteral("families");
    return type;
}

// Takes the raw type, not the word shown for it. Every type other than "chat" and "memory" shares
// the last pair, so an unknown type still gets colours.
std::pair<QColor, QColor> TodayCard::tagColors(const QString& type, bool dark)
{
    const Look look(dark);
    if (type == QLatin1String("chat"))
        return {look.c(0x1FB2542A, 0x29FFB58A), look.c(0xFF8A3F1E, 0xFFFFB58A)};
    if (type == QLatin1String("memory"))
        return {look.c(0x244B6B5A, 0x29B3CCBE), look.c(0xFF2F4A3C, 0xFFCFDCD3)};
    return {look.c(0x248A6AB0, 0x29CDB6EA), look.c(0xFF5E4585, 0xFFE3D4F5)};
}

QString TodayCard::ago(const Value& at, const Clock& clock)
{
    const auto text = textIfString(at);
    if (!text)
        return {};
    const auto when = parseIsoDateTime(*text, clock.timeZone());
    if (!when)
        return {};
    // Whole minutes: 59 s gives 0 and reads "now", 125 s gives 2 and reads "2 min". A time in the
    // future gives zero or less, so it reads "now" as well.
    const qint64 minutes = when->secsTo(clock.now()) / 60; // cut toward zero
    if (minutes < 1)
        return QStringLiteral("now");
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" min");
    // From 60 minutes on the clock time is shown, in the clock's zone and without a date, so an
    // entry from an earlier day looks like one from today.
    const QTime local = when->toTimeZone(clock.timeZone()).time();
    // 12-hour clock: hours 0 and 12 both read 12, so 00:05 becomes "12:05 AM" and 13:07 becomes
    // "1:07 PM".
    const int hour = local.hour() % 12 == 0 ? 12 : local.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour)
        .arg(local.minute(), 2, 10, QLatin1Char('0'))
        .arg(local.hour() >= 12 ? QStringLiteral("PM") : QStringLiteral("AM"));
}

TodayCard::TodayCard(TodayCardOptions options, const Clock& clock, QWidget* parent) : QWidget(parent)
{
    const Look look(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* tile = new Tile(nullptr, {.strong = false, .radius = 18});
    outer->addWidget(tile);
    QVBoxLayout* column = tile->contentLayout();

    auto* header = new QHBoxLayout;
    header->addWidget(
        new OruText(QStringLiteral("Today"), look.ui(13, {.role = ColorRole::Sub, .weight = 600})), 1);
    // Without a callback there is no link and m_showAll stays null, so callers of showAllLink()
    // must check it.
    if (options.onShowAll) {
        auto* link = new QWidget;
        auto* row = new QHBoxLayout(link);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto* text =
            new OruText(QStringLiteral("Show all"), look.ui(12.5, {.role = ColorRole::Link, .weight = 600}));
        text->setWrap(false);
        // The Press carries the spoken label, so the inner text is hidden to keep it from being
        // announced a second time.
        text->setAccessibleHidden(true);
        row->addWidget(text);
        row->addWidget(new OruIcon(OruIcons::popOut(), 12, ColorRole::Link));
        m_showAll = new Press(link, options.onShowAll, QStringLiteral("Show all activity"));
        // Keeps the clickable area no wider than its content; the title's stretch takes the rest
        // of the header.
        m_showAll->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        header->addWidget(m_showAll);
    }
    column->addLayout(header);
    column->addSpacing(6);

    if (options.entries.empty()) {
        column->addWidget(new Hairline);
        column->addSpacing(8);
        column->addWidget(
            new OruText(QStringLiteral("Nothing yet today."), look.ui(13, {.role = ColorRole::Sub})));
        // Leaves m_rows at 0: the placeholder does not count as a row.
        return;
    }
    for (const Value& entry : options.entries) {
        const VmReader e(entry);
        column->addWidget(new Hairline);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 7, 0, 7);
        row->setSpacing(10);
        row->addWidget(new TypeTag(e.textForm("type")));
        auto* who = new OruText(e.textForm("who"), look.ui(13, {.weight = 600}));
        who->setWrap(false);
        row->addWidget(who, 1);
        auto* when = new OruText(ago(e.value("at"), clock), look.ui(12, {.role = ColorRole::Sub}));
        when->setWrap(false);
        when->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(when);
        column->addLayout(row);
        ++m_rows;
    }
}

} // namespace oru
