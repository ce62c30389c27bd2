#pragma once

#include "engine/value.h"

#include <QList>
#include <QString>
#include <optional>

namespace oru {

// What a successful sign-in, recovery or accepted reset gives: the session token and the "user" object.
struct LoginResult {
    QString token;
    Value user = Value::object();
};

// An account that may appear on the sign-in screen.
struct LoginUser {
    QString id;
    QString name;
    QString role = QStringLiteral("adult");
    bool hasLogin = false;
    std::optional<bool> hasRecovery;
    std::optional<QString> loginAvatar;
    bool hasPhoto = false;

    // Throws OruFormatError when a text key holds another type.
    static LoginUser fromJson(const Value& map);
    // The first word of the trimmed name.
    QString firstName() const;
};

// The account a sign-in starts with: the admin, else the first one.
std::optional<LoginUser> firstSignInChoice(const QList<LoginUser>& users);

// The set-up state of the server.
struct OnboardingStatus {
    bool adminExists = false;
    bool onboarded = false;
    std::optional<QString> householdKeyWords;
    bool relaunchRequired = false;
    bool retired = false;
    bool restorePending = false;
    qint64 serverBuild = 0;

    static OnboardingStatus fromJson(const Value& map);
};

// Exactly one of `code` and `error` is present.
struct RecoveryKeyResult {
    std::optional<QString> code;
    std::optional<QString> error;
};

// The answer of a result write: whether it worked and the sentence to show.
struct MessageResult {
    QString message;
    bool ok = false;
};

} // namespace oru
