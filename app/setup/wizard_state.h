#pragma once

#include "app/client/account_records.h"
#include "app/client/oru_model_records.h"
#include "app/core/legal_docs.h"
#include "app/setup/backup_search.h"
#include "engine/value.h"

#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace oru {

// The wizard's steps, in this order.
enum class Step { welcome, privacy, restore, restoring, account, recovery, model, phone, login, moved, done };

// One object for the life of a wizard. Text fields keep their text here so a step can be built again (or
// left and come back to) without losing what was typed.
struct WizardState {
    Step step = Step::welcome;
    bool ready = false;
    bool restored = false;
    bool busy = false;
    std::optional<QString> error;
    Value hardware = Value::object();
    std::optional<LegalDocs> legalDocs;
    bool legalFailed = false;
    bool usageCounting = true;
    bool agreed = false;
    QString nameField, passwordField, confirmField;
    std::optional<QString> recoveryCode;
    std::optional<QString> recoveryError;
    std::optional<OruModelInfo> modelInfo;
    QString selectedTier;
    bool pullStarted = false;
    bool modelReady = false;
    std::optional<QString> modelError;
    Value pullStatus = Value::object();
    bool finishing = false;
    bool restoredNeedsModel = false;
    QString oldMacModel;
    std::optional<FoundBackup> foundBackup;
    std::optional<QString> backupFile;
    std::optional<ObxHeader> backupHeader;
    bool dragging = false;
    QString passphraseField;
    QList<LoginUser> loginUsers;
    std::optional<LoginUser> selectedUser;
    QString loginPasswordField;
    std::optional<Value> lastStanddown;
    bool checkingOldMac = false;
    // Set by the phone step once a phone has paired (the pairing session lands with the phone step).
    bool phonePaired = false;
};

// The steps of the present way.
std::vector<Step> wizardFlow(const WizardState& state);

// Where `step` sits in `flow`; -1 when it is not there.
int stepIndex(const std::vector<Step>& flow, Step step);

// The text of the requirements note's problems: every non-blank text item, untrimmed, in order.
QStringList requirementProblems(const Value& hardware);

// What account creation says is wrong, checked in order: the name, the password's length, the match.
std::optional<QString> accountProblem(const QString& name, const QString& password, const QString& confirm);

} // namespace oru

namespace oru {

// The display name of the first listed tier with this id; "your model" when there is none.
QString tierName(const WizardState& state, const QString& id);

// The tier a model step starts on: the hardware's recommendation when it is text, else the active tier;
// when that is not a listed tier this Mac can run, the first one it can run; when it can run none, the
// active tier, else the first listed one. So "Set up" never pulls a tier the server refuses.
QString preselectedTier(const OruModelInfo& model, const Value& hardware);

// The account the restored way's login step starts on: the only one listed; with two or more the person
// chooses, so a shared Mac never signs in the wrong member by a hurried "Log in".
std::optional<LoginUser> soleAccount(const QList<LoginUser>& users);

// What the moved step says of the old Mac, by the stand-down outcome.
QString oldMacLine(const std::optional<Value>& standdown);
// retired_peer, standdown_sent or retired_self: no need to knock.
bool standdownSettled(const QString& outcome);
bool oldMacStoodDown(const std::optional<Value>& standdown);
bool thisMacStoodDown(const std::optional<Value>& standdown);

} // namespace oru
