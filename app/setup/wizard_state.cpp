/*
 * Works out what the wizard shows from its state and from JSON replies: the list of steps,
 * problems with the account form or the hardware, the model tier to preselect and the words about
 * the old Mac. These functions keep nothing between calls and change none of their arguments. JSON
 * fields that are absent or of another type count as not given and lead to a fallback.
 */
#include "wizard_state.h"

#include <algorithm>

namespace oru {

// The order of the checks matters: a restored household wins over the current step, and the
// restore way is known only by the step being shown. On the welcome step the list is thus still
// the new-household one.
std::vector<Step> wizardFlow(const WizardState& state)
{
    if (state.restored) {
        std::vector<Step> flow{Step::login};
        if (state.restoredNeedsModel)
            flow.push_back(Step::model);
        flow.push_back(Step::moved);
        return flow;
    }
    if (state.step == Step::restore || state.step == Step::restoring)
        return {Step::welcome, Step::restore, Step::restoring};
    std::vector<Step> flow{Step::welcome, Step::privacy, Step::account};
    // Joins the list only once there is a code or an error to show. From then on the later steps
    // move up by one: the model step goes from index 3 to 4.
    if (state.recoveryCode || state.recoveryError)
        flow.push_back(Step::recovery);
    flow.insert(flow.end(), {Step::model, Step::phone, Step::done});
    return flow;
}

// Gives -1 for a step outside the flow, which StepDots::set() takes as no current dot.
int stepIndex(const std::vector<Step>& flow, Step step)
{
    const auto it = std::find(flow.begin(), flow.end(), step);
    return it == flow.end() ? -1 : int(it - flow.begin());
}

// An empty list can mean no problems or no usable report, so it doesn't prove that the hardware
// was checked. Blank and non-string entries are skipped; the others keep their text untrimmed.
QStringList requirementProblems(const Value& hardware)
{
    QStringList problems;
    const Value& requirements = member(hardware, "requirements");
    if (!requirements.is_object())
        return problems;
    const Value& list = member(requirements, "problems");
    if (!list.is_array())
        return problems;
    for (const Value& item : list) {
        if (!item.is_string())
            continue;
        const QString text = textOf(item);
        if (!text.trimmed().isEmpty())
            problems << text;
    }
    return problems;
}

// Reports the first problem only, in the order of the checks; nullopt means the form can be sent.
// A password that is both short and mismatched gets the length message. Four emoji of two code
// units each count as 8 and pass.
std::optional<QString> accountProblem(const QString& name, const QString& password, const QString& confirm)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("Enter your name.");
    // QString::size counts UTF-16 code units, as the rule asks.
    if (password.size() < 8)
        return QStringLiteral("Use a password of at least 8 characters.");
    if (confirm != password)
        return QStringLiteral("Those passwords don't match.");
    return std::nullopt;
}

} // namespace oru

namespace oru {

QString tierName(const WizardState& state, const QString& id)
{
    if (state.modelInfo)
        for (const OruModelTier& tier : state.modelInfo->tiers)
            if (tier.tier == id)
                return tier.displayName;
    return QStringLiteral("your model");
}

// The recommendation, or the active tier when there is none, is taken only if it is listed and
// supported. Otherwise the first supported tier wins, even over a supported active one: with
// "large" recommended but unsupported, "medium" active and "small" listed first, the choice is
// "small".
QString preselectedTier(const OruModelInfo& model, const Value& hardware)
{
    const QString choice = textIfString(member(hardware, "recommended_tier")).value_or(model.activeTier);
    for (const OruModelTier& tier : model.tiers)
        if (tier.tier == choice && tier.supported)
            return choice;
    for (const OruModelTier& tier : model.tiers)
        if (tier.supported)
            return tier.tier;
    // Reached when no listed tier is supported, so the result may be an unsupported tier, or empty
    // when there is nothing to name.
    if (!model.activeTier.isEmpty())
        return model.activeTier;
    return model.tiers.isEmpty() ? QString() : model.tiers.first().tier;
}

namespace {

// No reply, no outcome and an outcome that isn't a string all become the empty string, which
// matches none of the known outcomes.
QString outcomeOf(const std::optional<Value>& standdown)
{
    return standdown ? textIfString(member(*standdown, "outcome")).value_or(QString()) : QString();
}

} // namespace

// Covers exactly the outcomes that oldMacStoodDown() and thisMacStoodDown() split between them; a
// new one belongs here and in one of those two.
bool standdownSettled(const QString& outcome)
{
    return outcome == QLatin1String("retired_peer") || outcome == QLatin1String("standdown_sent") ||
           outcome == QLatin1String("retired_self");
}

bool oldMacStoodDown(const std::optional<Value>& standdown)
{
    const QString outcome = outcomeOf(standdown);
    return outcome == QLatin1String("retired_peer") || outcome == QLatin1String("standdown_sent");
}

bool thisMacStoodDown(const std::optional<Value>& standdown)
{
    return outcomeOf(standdown) == QLatin1String("retired_self");
}

// No account and several accounts both give nullopt, so the caller can't tell them apart from this
// result.
std::optional<LoginUser> soleAccount(const QList<LoginUser>& users)
{
    if (users.size() == 1)
        return users.first();
    return std::nullopt;
}

QString oldMacLine(const std::optional<Value>& standdown)
{
    static const std::pair<const char*, const char*> lines[] = {
        {"retired_peer", "Your old Mac was still running Oru. It has been told to stand down."},
        {"standdown_sent", "Your old Mac was still running Oru. It has been told to stand down."},
        {"retired_self", "Another Oru server for your family is newer than this one, so this Mac has stood "
                         "down. Open Oru Server on that Mac."},
        {"peer_retired", "Your old Mac had already stood down."},
        {"self",
         "Your old Mac isn't online right now. If it comes back online with remote access on, it will "
         "stand down on its own. If remote access is off there, quit Oru Server on that Mac."},
        {"refused",
         "Your old Mac is still running Oru and did not accept the request to stand down. Quit Oru "
         "Server on that Mac."},
        {"no_delegation",
         "This Mac couldn't check on your old Mac yet. If Oru Server is still running there, quit it."},
        {"unverified_newer",
         "Another Oru server for your family answered but could not be verified, so "
         "nothing was changed. If that's your old Mac, update Oru Server there and log in "
         "once."},
        {"peer_outdated",
         "Your old Mac is still running an older Oru Server, so it couldn't be told to stand "
         "down. Update Oru Server there, or quit it."},
        {"unverifiable_peer", "Your old Mac is still running Oru but couldn't verify this Mac. Update Oru "
                              "Server there and log in once, or quit it there."},
        {"no_relay", "Remote access is off, so Oru couldn't check on your old Mac. If Oru Server is still "
                     "running there, quit it."},
    };
    const QString outcome = outcomeOf(standdown);
    // Exact, case-sensitive match. An unknown outcome, like a missing reply, falls through to the
    // text below about a Mac that couldn't be reached.
    for (const auto& [key, line] : lines)
        if (outcome == QLatin1String(key))
            return QString::fromUtf8(line);
    return QStringLiteral(
        "We couldn't reach your old Mac. If it comes back online with remote access on, it "
        "will stand down on its own. If remote access is off there, quit Oru Server on that "
        "Mac.");
}

} // namespace oru
