#pragma once

#include "app/client/account_records.h"
#include "engine/value.h"

#include <optional>

namespace oru {

// A sign-in carried as the closing value of a dialog's modal, and back.
inline Value loginResultValue(const LoginResult& result)
{
    return Value{{"token", toStd(result.token)}, {"user", result.user}};
}

inline std::optional<LoginResult> loginResultFrom(const Value& value)
{
    const auto token = textIfString(member(value, "token"));
    if (!token)
        return std::nullopt;
    return LoginResult{*token, member(value, "user")};
}

} // namespace oru
