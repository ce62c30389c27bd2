#include "mac_notices.h"

#include "app/core/hub_client.h"
#include "app/core/preference_store.h"
#include "app/core/update_wording.h"

#include <QDebug>
#include <algorithm>
#include <exception>

namespace oru {

namespace {

bool becomesNotice(const QString& problemId)
{
    return problemId == QLatin1String("away") || problemId == QLatin1String("runtime-stopped") ||
           problemId == QLatin1String("backup") || problemId == QLatin1String("deliveries");
}

QString noticeFailureText(const MethodResult& result)
{
    switch (result.kind) {
    case MethodResult::Kind::Error:
        return result.message.isEmpty() ? result.code : result.message;
    case MethodResult::Kind::NotImplemented:
        return QStringLiteral("not implemented");
    default:
        return QStringLiteral("no handler");
    }
}

void logLine(const QString& line)
{
    qWarning().noquote() << line;
}

// Posts one after the other, so the notices of one consideration reach the host in order. Touches nothing
// of MacNotices, which may be gone by the time a post is answered.
QCoro::Task<> postAll(QPointer<HubClient> hub, QList<Notice> notices)
{
    for (const Notice& n : notices) {
        if (!hub) {
            logLine(QStringLiteral("shell: notification not posted: no hub"));
            continue;
        }
        Value args{{"id", toStd(n.key)}, {"title", toStd(n.title)}, {"body", toStd(n.body)}};
        auto sent = hub->window(QStringLiteral("post"), std::move(args));
        const MethodResult result = co_await std::move(sent);
        if (!result.isSuccess())
            logLine(QStringLiteral("shell: notification not posted: ") + noticeFailureText(result));
    }
}

} // namespace

QList<Notice> currentNotices(const Health& health, const Value& update)
{
    QList<Notice> notices;
    for (const Problem& p : health.problems) {
        if (!becomesNotice(p.id))
            continue;
        const QString key = QStringLiteral("problem:") + p.id;
        const bool seen =
            std::any_of(notices.cbegin(), notices.cend(), [&](const Notice& n) { return n.key == key; });
        if (!seen)
            notices.append({key, p.title, p.body});
    }
    if (!isTrue(member(update, "available")))
        return notices;
    const std::optional<QString> name = updateName(update);
    if (!name)
        return notices;
    // Without a usable build the name tells updates apart; keying them all as "update:0" would let the
    // first one block every later one.
    const std::optional<qint64> build = wholeNumber(member(update, "latest_build"));
    const QString key = QStringLiteral("update:") + (build && *build >= 1 ? QString::number(*build) : *name);
    notices.append({key, QStringLiteral("An update is ready"),
                    QStringLiteral("Oru Server ") + *name +
                        QStringLiteral(" is ready to install. Open Oru Server to update.")});
    return notices;
}

MacNotices::MacNotices(HubClient& hub, PreferenceStore& preferences, QObject* parent)
    : QObject(parent), m_hub(&hub), m_preferences(preferences)
{}

QCoro::Task<> MacNotices::load()
{
    QPointer<MacNotices> self(this);
    if (m_hub) {
        auto asked = m_hub->window(QStringLiteral("notify"));
        const MethodResult result = co_await std::move(asked);
        if (!self)
            co_return;
        if (!result.isSuccess())
            logLine(QStringLiteral("shell: notification setting unavailable: ") + noticeFailureText(result));
        else
            m_enabled = result.value.is_boolean() ? result.value.get<bool>() : true;
    } else {
        logLine(QStringLiteral("shell: notification setting unavailable: no hub"));
    }
    readShown();
}

QCoro::Task<bool> MacNotices::setEnabled(bool on)
{
    QPointer<MacNotices> self(this);
    bool answer = on;
    if (m_hub) {
        auto sent = m_hub->window(QStringLiteral("notify"), Value{{"on", on}});
        const MethodResult result = co_await std::move(sent);
        if (result.isSuccess() && result.value.is_boolean())
            answer = result.value.get<bool>();
    }
    if (self)
        m_enabled = answer;
    co_return answer;
}

QCoro::Task<> MacNotices::consider(std::optional<Health> health, Value update)
{
    if (!health)
        co_return;
    const QList<Notice> current = currentNotices(*health, update);
    auto isCurrent = [&](const QString& key) {
        return std::any_of(current.cbegin(), current.cend(), [&](const Notice& n) { return n.key == key; });
    };

    // Ended problems may be posted again when they come back; a posted update stays posted for good.
    const qsizetype before = m_shown.size();
    m_shown.removeIf(
        [&](const QString& key) { return key.startsWith(QLatin1String("problem:")) && !isCurrent(key); });
    bool changed = m_shown.size() != before;
    // A sighting counts only when it follows directly on the previous one.
    m_pending.removeIf([&](const QString& key) { return !isCurrent(key); });

    QList<Notice> toPost;
    for (const Notice& n : current) {
        if (m_shown.contains(n.key))
            continue;
        if (!m_pending.contains(n.key)) {
            m_pending.append(n.key);
            continue;
        }
        m_pending.removeAll(n.key);
        m_shown.append(n.key);
        changed = true;
        if (m_enabled)
            toPost.append(n);
    }
    // Written before posting: a later consideration must see these keys as shown even while a post waits.
    if (changed)
        writeShown();
    if (toPost.isEmpty())
        co_return;
    auto posting = postAll(m_hub, std::move(toPost));
    co_await std::move(posting);
}

void MacNotices::readShown()
{
    try {
        const std::optional<Value> stored = m_preferences.value(QString::fromLatin1(kShownKey));
        if (!stored) {
            m_shown.clear();
            return;
        }
        if (!stored->is_array())
            return; // unreadable: keep what we have
        QStringList keys;
        for (const Value& item : *stored) {
            const auto key = textIfString(item);
            if (key && !keys.contains(*key))
                keys.append(*key);
        }
        m_shown = keys;
    } catch (const std::exception&) {
        // A store that can't be read leaves the set as it was.
    }
}

void MacNotices::writeShown()
{
    Value list = Value::array();
    for (const QString& key : m_shown)
        list.push_back(toStd(key));
    try {
        m_preferences.setValue(QString::fromLatin1(kShownKey), list);
    } catch (const std::exception&) {
        // Not remembered this time; the keys are still shown for this run.
    }
}

} // namespace oru
