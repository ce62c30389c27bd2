/*
 * Turns one entry of the request log into a painted row, and a day into the heading above its
 * rows. The wording is done by free functions that take the time and "now" as arguments and read
 * no clock, so rows built with one "now" agree with each other. A row reads its entry once, in the
 * constructor, and its texts then stay as built, while a heading can be worded anew. The colours
 * of tags and rules are picked while painting, from the look the widget has at that moment.
 */
#include "activity_row.h"

#include "app/client/iso_date.h"
#include "app/shell/cards/today_card.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "app/windows/popout_parts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace oru {

namespace {

QString memberText(const Value& entry, const char* key)
{
    return textOf(member(entry, key));
}

class TagPill : public QWidget {
public:
    explicit TagPill(QString type) : m_type(std::move(type))
    {
        // The pill is 64 wide whatever its word, so the device names of all rows start at the same
        // x.
        setFixedWidth(64);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(4, 3, 4, 3);
        m_text = new OruText(typeWord(m_type), Look(false).ui(11, {.weight = 600}));
        m_text->setWrap(false);
        m_text->setMaxLines(1);
        m_text->setAlignment(Qt::AlignCenter);
        m_text->setAccessibleHidden(true);
        layout->addWidget(m_text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto [bg, fg] = tagColors(Look::of(this), m_type);
        // The text colour depends on the look, which is asked for at paint time. The comparison
        // keeps a paint that changes nothing from setting the style again.
        if (m_text->style().color != fg)
            m_text->setStyle(m_text->style().withColor(fg));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        const double r = height() / 2.0;
        p.drawRoundedRect(QRectF(rect()), r, r);
    }

private:
    QString m_type;
    OruText* m_text;
};

OruText* activityLine(const QString& text, const TextStyle& style)
{
    auto* t = new OruText(text, style);
    t->setWrap(false);
    t->setMaxLines(1); // one line, cut with an ellipsis
    t->setAccessibleHidden(true);
    return t;
}

void paintRule(QWidget* w)
{
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(HairlineBox::ruleColor(Look::of(w)), 0.5));
    // A 0.5 pen centred on y = 0.25 covers 0 to 0.5, so the rule lies wholly inside the widget's
    // top edge.
    p.drawLine(QPointF(0, 0.25), QPointF(w->width(), 0.25));
}

} // namespace

QString dayWord(const QDateTime& t, const QDateTime& now)
{
    const qint64 days = t.date().daysTo(now.date());
    // A date after today's gives a negative count and also reads "Today".
    if (days < 1)
        return QStringLiteral("Today");
    if (days == 1)
        return QStringLiteral("Yesterday");
    // Seven days back would name today's own weekday again, so names stop at six. Qt numbers
    // Monday 1 to Sunday 7, hence the minus one in the index.
    if (days <= 6) {
        static const char* const kWeekdays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                "Friday", "Saturday", "Sunday"};
        return QString::fromLatin1(kWeekdays[t.date().dayOfWeek() - 1]);
    }
    static const char* const kMonths[] = {"Jan",  "Feb", "March", "April", "May", "June",
                                          "July", "Aug", "Sept",  "Oct",   "Nov", "Dec"};
    return QString::fromLatin1(kMonths[t.date().month() - 1]) + QLatin1Char(' ') +
           QString::number(t.date().day());
}

QString whenWord(const QDateTime& t, const QDateTime& now)
{
    const qint64 ms = t.msecsTo(now);
    // The divisions below round down: 59,999 ms is "now", 119,999 ms is "1 min" and 5 h 59 min is
    // "5h". The test for ms >= 0 lets a future time fall through to the clock time.
    if (ms >= 0 && ms < 60'000)
        return QStringLiteral("now");
    if (ms >= 0 && ms < 3'600'000)
        return QString::number(ms / 60'000) + QStringLiteral(" min");
    if (ms >= 0 && ms < 6 * 3'600'000)
        return QString::number(ms / 3'600'000) + QStringLiteral("h");
    const int hour = t.time().hour();
    // Hours 0 and 12 both show as 12: 0:05 gives "12:05 AM", 12:05 gives "12:05 PM" and 13:05
    // gives "1:05 PM".
    const int shown = hour % 12 == 0 ? 12 : hour % 12;
    return QString::number(shown) + QLatin1Char(':') +
           QStringLiteral("%1").arg(t.time().minute(), 2, 10, QLatin1Char('0')) +
           (hour < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

QString typeWord(const QString& type)
{
    return requestTypeWord(type);
}

std::pair<QColor, QColor> tagColors(const Look& look, const QString& type)
{
    auto pair = [&look](quint32 lightBg, quint32 lightFg, quint32 darkBg, quint32 darkFg) {
        return std::make_pair(look.c(lightBg, darkBg), look.c(lightFg, darkFg));
    };
    if (type == QLatin1String("chat"))
        return pair(0x1FB2542A, 0xFF8A3F1E, 0x29FFB58A, 0xFFFFB58A);
    if (type == QLatin1String("memory"))
        return pair(0x244B6B5A, 0xFF2F4A3C, 0x29B3CCBE, 0xFFCFDCD3);
    if (type == QLatin1String("dreaming") || type == QLatin1String("daydream"))
        return pair(0x248A6AB0, 0xFF5E4585, 0x29CDB6EA, 0xFFE3D4F5);
    if (type == QLatin1String("security"))
        return pair(0x29B7791F, 0xFF6E4700, 0x1FF2C46D, 0xFFF7DDA8);
    // Types without colours of their own, "other" included, share this neutral pair.
    return pair(0x1214161E, 0xFF35322E, 0x1AFFFFFF, 0xFFC8C4BE);
}

std::optional<QDateTime> entryTime(const Value& entry, const QTimeZone& zone)
{
    const auto at = parseIsoDateTime(memberText(entry, "timestamp"), zone);
    if (!at)
        return std::nullopt;
    // dayWord goes by calendar date and whenWord by the hour shown, so both need the time in the
    // reader's zone: 23:30 UTC is already the next day at UTC+2.
    return at->toTimeZone(zone);
}

ActivityRow::ActivityRow(const Value& entry, const QDateTime& now, bool first, QWidget* parent)
    : QWidget(parent), m_first(first)
{
    const Value& typeValue = member(entry, "request_type");
    const QString type = typeValue.is_null() ? QStringLiteral("other") : textOf(typeValue);
    const QString device = memberText(entry, "device_name");
    QString detail = memberText(entry, "detail").trimmed();
    const Value& tokenValue = member(entry, "token_count");
    // Without a usable count tokens is 0 and a blank detail reads just "Encrypted message"; a
    // count of 42 gives "Encrypted message · 42 tokens".
    const qint64 tokens = wholeNumber(tokenValue).value_or(0);
    if (detail.isEmpty()) {
        detail = tokens < 1 ? QStringLiteral("Encrypted message")
                            : QStringLiteral("Encrypted message · ") + QString::number(tokens) +
                                  QStringLiteral(" tokens");
    }
    // The zone comes from `now`, so the caller must pass a local time. An entry without a readable
    // time keeps its row, with the time left blank.
    const auto at = entryTime(entry, now.timeZone());
    const QString time = at ? whenWord(*at, now) : QString();
    const QString word = typeWord(type);

    const Look look(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 9, 0, 9);
    layout->setSpacing(8);
    layout->addWidget(new TagPill(type), 0, Qt::AlignVCenter);
    auto* deviceText = activityLine(device, look.ui(13, {.role = ColorRole::Text, .weight = 600}));
    deviceText->setMaximumWidth(130);
    layout->addWidget(deviceText, 0, Qt::AlignVCenter);
    auto* detailText = activityLine(detail, look.ui(12.5, {.role = ColorRole::Sub}));
    // Ignored drops the text's own width from the layout's reckoning: a long detail can't widen
    // the row, it gets what the other columns leave.
    detailText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(detailText, 1, Qt::AlignVCenter);
    layout->addWidget(activityLine(time, look.ui(12, {.role = ColorRole::Sub})), 0, Qt::AlignVCenter);
    // The texts inside are hidden from screen readers, so the row speaks for them as one phrase.
    setAccessibleName(QStringList{word, device, detail, time}.join(QStringLiteral(", ")));
}

void ActivityRow::paintEvent(QPaintEvent*)
{
    if (!m_first)
        paintRule(this);
}

DayHeading::DayHeading(const QString& word, bool firstOfList, QWidget* parent)
    : QWidget(parent), m_word(word), m_first(firstOfList),
      m_text(new OruText(word, Look(false).ui(12, {.role = ColorRole::Sub, .weight = 600})))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, firstOfList ? 10 : 14, 0, 4);
    m_text->setWrap(false);
    markAsHeading(m_text);
    layout->addWidget(m_text);
}

// Only the word changes; the rule and the top margin stay as the constructor set them.
void DayHeading::setWord(const QString& word)
{
    if (word == m_word)
        return;
    m_word = word;
    m_text->setText(word);
}

void DayHeading::paintEvent(QPaintEvent*)
{
    if (!m_first)
        paintRule(this);
}

} // namespace oru
