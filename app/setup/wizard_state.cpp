#include "wizard_state.h"

#include <algorithm>

namespace oru {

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
    if (state.recoveryCode || state.recoveryError)
        flow.push_back(Step::recovery);
    flow.insert(flow.end(), {Step::model, Step::phone, Step::done});
    return flow;
}

int stepIndex(const std::vector<Step>& flow, Step step)
{
    const auto it = std::find(flow.begin(), flow.end(), step);
    return it == flow.end() ? -1 : int(it - flow.begin());
}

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

} // namespace oru
