#pragma once

#include "app/setup/setup_backend.h"
#include "app/setup/wizard_state.h"
#include "app/shell/cards/step_card.h"
#include "app/shell/controls/step_dots.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QScrollArea;
class QStackedWidget;

namespace oru {

class DesktopState;
class PairingSession;
class SetupWizard;
class Timer;

// Pieces another part of the app lends the wizard.
struct SetupWizardOptions {
    // The recovery step's card for a fresh code (a copy button lives there). None: the code in a plain box.
    std::function<QWidget*(const QString& code, QWidget* parent)> recoveryCard;
};

// A step's content. Made when its step is entered and kept while the step shows; panel() brings it up to
// date with the wizard's state in place (so typed text, focus and caret survive) and gives the card's texts
// and buttons.
class StepView : public QWidget {
    Q_OBJECT
public:
    explicit StepView(SetupWizard& wizard);
    virtual Panel panel() = 0;

protected:
    SetupWizard& wizard() const { return m_wizard; }

private:
    SetupWizard& m_wizard;
};

// Makes the view of a step. The new-household steps live in new_household_steps.cpp; the model, phone and
// restore steps plug in here (later_steps.cpp).
StepView* makeStepView(Step step, SetupWizard& wizard);
StepView* makeLaterStepView(Step step, SetupWizard& wizard);

// The first-run wizard: a new household, a restore from a backup, or the restored household after the
// server's restart. Ends through the desktop state, whose phase change makes the main window replace it.
class SetupWizard : public QWidget {
    Q_OBJECT
public:
    explicit SetupWizard(DesktopState& state, QWidget* parent = nullptr, SetupWizardOptions options = {});
    SetupWizard(std::unique_ptr<SetupBackend> backend, QWidget* parent = nullptr,
                SetupWizardOptions options = {});
    ~SetupWizard() override;

    WizardState& state() { return m_state; }
    const WizardState& state() const { return m_state; }
    SetupBackend& backend() { return *m_backend; }
    const SetupWizardOptions& options() const { return m_options; }

    std::vector<Step> flow() const { return wizardFlow(m_state); }
    // Shows another step: clears the error and rebuilds.
    void go(Step step);
    // Brings the frame and the card up to date; the card is replaced only when the step changed.
    void rebuild();

    // Runs an action of a step for this wizard. A failure it throws clears busy and shows a plain error.
    void runAction(QCoro::Task<> action);
    void fail(const QString& text = kTryAgain);

    // --- actions of the new-household way ----------------------------------------------------------------
    void afterWelcome();
    QCoro::Task<> afterPrivacy();
    QCoro::Task<> createAccount();
    QCoro::Task<> retryRecoveryKey();
    QCoro::Task<> finish();

    // --- ways into the later steps -------------------------------------------------------------------------
    QCoro::Task<> enterModelStep();
    void continueFromModel();
    QCoro::Task<> startModel();
    void applyPull(const Value& status);
    void enterPhoneStep();
    // Makes the phone's pairing session run; a second call does nothing.
    void ensurePairing();
    PairingSession* pairing() const;
    void skipPhone();
    QCoro::Task<> finishRestore();

    // --- the restore way ---------------------------------------------------------------------------------
    // Shows the restore step and looks for a backup in the background.
    void enterRestoreStep();
    QCoro::Task<> chooseBackupFile();
    // Reads the file's header; of several adoptions in flight only the latest one applies.
    QCoro::Task<> adoptBackupFile(QString path);
    void setDragging(bool dragging);
    QCoro::Task<> restore();

    // --- the restored way --------------------------------------------------------------------------------
    QCoro::Task<> retryLoginUsers();
    QCoro::Task<> restoredLogin();
    QCoro::Task<> afterRestoredGate();
    void enterMovedStep();

    StepCard* card() const { return m_card; }
    StepDots* dots() const { return m_dots; }
    bool onboardedPollRunning() const;
    bool modelPollRunning() const;

    static inline const QString kTryAgain = QStringLiteral("That didn't work. Please try again.");

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void keepRecoveryResult(const RecoveryKeyResult& result);
    QCoro::Task<> bootstrap();
    QCoro::Task<> loadLegal();
    QCoro::Task<> readHardware();
    void cancelPolls();
    // Starts the phone step's poll anew: its first look comes one period from now.
    void startOnboardedPoll();
    void cancelModelPoll();
    QCoro::Task<> pollModel();
    QCoro::Task<> pollOnboarded();
    QCoro::Task<> scanForBackups();
    QCoro::Task<> checkOldMac();
    // The sign-in itself: nothing, or the text to show.
    QCoro::Task<std::optional<QString>> signInRestored(QString userId, QString password);

    std::unique_ptr<SetupBackend> m_backend;
    SetupWizardOptions m_options;
    WizardState m_state;
    bool m_started = false;

    StepDots* m_dots = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_starting = nullptr;
    QScrollArea* m_scroll = nullptr;
    QPointer<StepCard> m_card;
    Step m_cardStep = Step::welcome;
    // The phone step's poll; started by the phone step, stopped by finish, skip and removal.
    QPointer<Timer> m_onboardedPoll;
    qint64 m_pairedAt = 0; // when the phone was first seen connected (the clock's monotonic time)
    QPointer<Timer> m_modelPoll;
    bool m_modelReading = false; // a status read of the model poll is out
    Value m_pullNews;            // the last download status that said something new
    qint64 m_pullNewsAt = 0;     // when it came (the clock's monotonic time)
    QPointer<Timer> m_rebuildTimer;
    QPointer<PairingSession> m_pairing;
    // Only the latest search and the latest adoption of a file apply.
    int m_scans = 0;
    int m_adoptions = 0;
    // An upload we stopped waiting for: the server may still be restoring it, so it is not sent again.
    std::optional<QString> m_restoreMayRun;
};

} // namespace oru
