#include "setup_wizard.h"

#include "app/core/desktop_state.h"
#include "app/pairing/pairing_session.h"
#include "app/shell/controls/thin_scroll_bar.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/focus/focus_landing.h"
#include "app/shell/focus/focus_order.h"
#include "app/shell/focus/keys_kept.h"
#include "app/shell/layout/foot_fade.h"
#include "app/shell/look/app_icon.h"
#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "engine/clock.h"
#include "engine/detach.h"
#include "engine/lifetime.h"
#include "engine/timings.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace oru {

StepView::StepView(SetupWizard& wizard) : m_wizard(wizard) {}

StepView* makeStepView(Step step, SetupWizard& wizard);

SetupWizard::SetupWizard(DesktopState& state, QWidget* parent, SetupWizardOptions options)
    : SetupWizard(desktopSetupBackend(state), parent, std::move(options))
{}

SetupWizard::SetupWizard(std::unique_ptr<SetupBackend> backend, QWidget* parent, SetupWizardOptions options)
    : QWidget(parent), m_backend(std::move(backend)), m_options(std::move(options))
{
    build();
    rebuild();
}

SetupWizard::~SetupWizard()
{
    // Timers hold the backend's clock, which goes before the children do.
    cancelPolls();
    cancelModelPoll();
    delete m_rebuildTimer.data();
    if (m_pairing) {
        m_pairing->dispose();
        delete m_pairing.data();
    }
    // Typed secrets go with the wizard.
    m_state.passwordField.clear();
    m_state.confirmField.clear();
    m_state.passphraseField.clear();
    m_state.loginPasswordField.clear();
}

void SetupWizard::build()
{
    const Look look = Look::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 18, 24, 0);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new OruAppIcon(24, 6, false, this));
    header->addWidget(new OruText(QStringLiteral("Oru Server"),
                                  look.ui(13.5, {.role = ColorRole::Text, .weight = 600}), this),
                      0, Qt::AlignVCenter);
    header->addStretch();
    m_dots = new StepDots(this);
    header->addWidget(m_dots, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    m_starting = new QWidget(m_stack);
    auto* starting = new QVBoxLayout(m_starting);
    starting->addStretch();
    auto* startingText =
        new OruText(QStringLiteral("Starting Oru"), look.serif(20, {.role = ColorRole::Text}), m_starting);
    startingText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    starting->addWidget(startingText);
    starting->addSpacing(14);
    auto* bar = new QProgressBar(m_starting);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(200, 6);
    bar->setAccessibleName(QStringLiteral("Starting Oru"));
    bar->setStyleSheet(QStringLiteral("QProgressBar { max-height: 6px; min-height: 6px; border-radius: 3px; }"
                                      "QProgressBar::chunk { border-radius: 3px; }"));
    starting->addWidget(bar, 0, Qt::AlignHCenter);
    starting->addStretch();
    m_stack->addWidget(m_starting);

    m_scroll = new QScrollArea(m_stack);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useThinScrollBars(m_scroll);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The content fades out over the last few per cent above the bottom edge; only that strip is masked.
    m_scroll->viewport()->setGraphicsEffect(new FootFade(0.965, m_scroll->viewport()));
    // The keys belong to the step's controls: a click on its words leaves them where they were, and the
    // wheel and the scroll bar still scroll. A step with nothing to press yet holds them here, named by
    // its title.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    installKitAccessibility(); // before anything reads the area or its viewport
    m_scroll->setProperty(kPageAreaProperty, true);
    m_stack->addWidget(m_scroll);

    installGlassFormTheme(this);
}

void SetupWizard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    runAction(bootstrap());
}

void SetupWizard::go(Step step)
{
    m_state.step = step;
    m_state.error.reset();
    rebuild();
}

void SetupWizard::rebuild()
{
    const std::vector<Step> steps = flow();
    m_dots->setVisible(m_state.ready);
    m_dots->set(int(steps.size()), stepIndex(steps, m_state.step));
    if (!m_state.ready) {
        m_stack->setCurrentWidget(m_starting);
        return;
    }
    m_stack->setCurrentWidget(m_scroll);
    if (!m_card || m_cardStep != m_state.step) {
        if (QWidget* old = m_scroll->takeWidget())
            old->deleteLater(); // a button of the old card may be running this very rebuild
        auto* page = new QWidget;
        page->setAutoFillBackground(false);
        auto* row = new QHBoxLayout(page);
        row->setContentsMargins(0, 20, 0, 40);
        m_cardStep = m_state.step;
        m_card = new StepCard(makeStepView(m_state.step, *this), page);
        m_card->setMaximumWidth(500);
        row->addStretch();
        row->addWidget(m_card, 100);
        row->addStretch();
        m_scroll->setWidget(page);
        page->setAutoFillBackground(false); // setWidget turns it on; the window's glass shows through
        focusFirstWhenShown(m_card);
    }
    auto* view = static_cast<StepView*>(m_card->body());
    // The control with the keys may go with the new state ("Set up …" once the download runs): they go on
    // to the step's main control, not to whatever comes next in the window.
    QWidget* focused = keysInWindowOf(m_card);
    const bool held = m_card->isAncestorOf(focused);
    const QPointer<QWidget> keys = held ? focused : nullptr;
    m_card->apply(view->panel());
    m_scroll->setAccessibleName(m_card->panel().title);
    if (held && (!keys || !keys->isVisibleTo(m_card)) && !focusFirstIn(m_card))
        focusPageAround(m_card);
    // The step's action came ("Open Oru Server" once the old Mac was asked) while the keys waited on the
    // step's area: they go to it, so Return does what the step offers.
    keysOnFromArea(m_card);
}

void SetupWizard::runAction(QCoro::Task<> action)
{
    detach(
        [](QPointer<SetupWizard> self, QCoro::Task<> task) -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (...) {
                (void)caughtFailure(); // a cancel is no failure to show: the engine is ending
                if (self)
                    self->fail();
            }
        }(QPointer<SetupWizard>(this), std::move(action)),
        "setup");
}

void SetupWizard::fail(const QString& text)
{
    m_state.busy = false;
    m_state.error = text;
    rebuild();
}

// --- bootstrap ---------------------------------------------------------------------------------------------

QCoro::Task<> SetupWizard::bootstrap()
{
    if (m_backend->restorePending()) {
        // Both at once.
        auto users = awaitFor(this, m_backend->loginUsers());
        auto hardware = awaitFor(this, m_backend->onboardingHardware());
        std::optional<QList<LoginUser>> accounts = co_await std::move(users);
        if (!accounts)
            co_return;
        std::optional<Value> map = co_await std::move(hardware);
        if (!map)
            co_return;
        m_state.hardware = std::move(*map);
        m_state.restored = true;
        m_state.loginUsers = std::move(*accounts);
        m_state.selectedUser = soleAccount(m_state.loginUsers);
        m_state.ready = true;
        m_state.step = Step::login;
        rebuild();
        co_return;
    }
    if (m_backend->needsOnboarding()) {
        auto reading = awaitFor(this, m_backend->modelInfo());
        std::optional<std::optional<OruModelInfo>> model = co_await std::move(reading);
        if (!model)
            co_return;
        m_state.modelInfo = *model;
        m_state.selectedTier = *model ? (*model)->activeTier : QString();
        m_state.pullStarted = true;
        m_state.modelReady = !m_state.selectedTier.isEmpty();
        m_state.ready = true;
        enterPhoneStep();
        co_return;
    }
    detach(loadLegal(), "setup");
    auto encryption = awaitFor(this, m_backend->homeEncryption());
    auto hardware = awaitFor(this, m_backend->onboardingHardware());
    std::optional<Value> map = co_await std::move(hardware);
    if (!map)
        co_return;
    m_state.hardware = std::move(*map);
    m_state.ready = true;
    rebuild();
    std::optional<DiskEncryption> disk = co_await std::move(encryption);
    if (!disk)
        co_return;
    // This platform's own answer replaces the server's: the nudge shows only for a home known unencrypted.
    if (m_state.hardware.is_object()) {
        if (*disk == DiskEncryption::unknown)
            m_state.hardware.erase("filevault_on");
        else
            m_state.hardware["filevault_on"] = *disk == DiskEncryption::on;
    }
    rebuild();
}

QCoro::Task<> SetupWizard::loadLegal()
{
    std::optional<LegalDocs> docs;
    bool failed = false;
    try {
        auto loading = awaitFor(this, m_backend->legalDocs());
        docs = co_await std::move(loading);
        if (!docs)
            co_return; // gone
    } catch (...) {
        (void)caughtFailure();
        failed = true;
    }
    QPointer<SetupWizard> self(this);
    if (!self)
        co_return;
    if (failed)
        m_state.legalFailed = true;
    else
        m_state.legalDocs = std::move(docs);
    rebuild();
}

// --- new household -----------------------------------------------------------------------------------------

void SetupWizard::afterWelcome()
{
    go(Step::privacy);
}

QCoro::Task<> SetupWizard::afterPrivacy()
{
    if (!m_state.legalDocs || !m_state.agreed || m_state.busy)
        co_return;
    m_state.busy = true;
    m_state.error.reset();
    rebuild();

    auto confirming = awaitFor(this, m_backend->confirmRealServer());
    std::optional<std::optional<QString>> refused = co_await std::move(confirming);
    if (!refused)
        co_return;
    std::optional<QString> error = *refused;
    if (!error) {
        const qint64 version = m_state.legalDocs->privacy.versionNumber();
        auto accepting = awaitFor(this, m_backend->acceptPrivacy(version, m_state.usageCounting));
        std::optional<std::optional<QString>> answer = co_await std::move(accepting);
        if (!answer)
            co_return;
        error = *answer;
    }
    m_state.busy = false;
    if (error) {
        m_state.error = error;
        rebuild();
    } else {
        go(Step::account);
    }
}

QCoro::Task<> SetupWizard::createAccount()
{
    if (m_state.busy)
        co_return;
    if (const std::optional<QString> problem =
            accountProblem(m_state.nameField, m_state.passwordField, m_state.confirmField)) {
        m_state.error = problem;
        rebuild();
        co_return;
    }
    m_state.busy = true;
    m_state.error.reset();
    rebuild();

    auto creating =
        awaitFor(this, m_backend->setupCreateAccount(m_state.nameField.trimmed(), m_state.passwordField));
    std::optional<std::optional<QString>> created = co_await std::move(creating);
    if (!created)
        co_return;
    if (*created) {
        m_state.busy = false;
        m_state.error = *created;
        rebuild();
        co_return;
    }
    // The account exists: its password is not needed here any more.
    m_state.passwordField.clear();
    m_state.confirmField.clear();

    auto generating = awaitFor(this, m_backend->generateRecoveryKey());
    std::optional<RecoveryKeyResult> key = co_await std::move(generating);
    if (!key)
        co_return;
    m_state.busy = false;
    keepRecoveryResult(*key);
    go(Step::recovery);
}

void SetupWizard::keepRecoveryResult(const RecoveryKeyResult& result)
{
    m_state.recoveryCode = result.code;
    if (result.code)
        m_state.recoveryError.reset();
    else
        m_state.recoveryError = result.error.value_or(QStringLiteral("Couldn't create it just now."));
}

QCoro::Task<> SetupWizard::retryRecoveryKey()
{
    if (m_state.busy)
        co_return;
    m_state.busy = true;
    m_state.recoveryError.reset();
    rebuild();
    auto generating = awaitFor(this, m_backend->generateRecoveryKey());
    std::optional<RecoveryKeyResult> key = co_await std::move(generating);
    if (!key)
        co_return;
    m_state.busy = false;
    keepRecoveryResult(*key);
    rebuild();
}

QCoro::Task<> SetupWizard::finish()
{
    // One finish at a time: the button and an onboarding answer already on its way can both ask for it.
    if (m_state.finishing)
        co_return;
    m_state.finishing = true;
    cancelPolls();
    m_state.busy = true;
    rebuild();
    std::optional<std::optional<QString>> reason;
    try {
        auto finishing = awaitFor(this, m_backend->finishSetup());
        reason = co_await std::move(finishing);
    } catch (...) {
        (void)caughtFailure();
        reason = std::optional<QString>(QStringLiteral("That didn't work. Please try again."));
    }
    // Success moves the phase on and the main window replaces this wizard; busy stays.
    if (!reason || !*reason)
        co_return;
    // The desktop state keeps the reason for the sign-in view; while this wizard still shows, it says it too.
    m_state.finishing = false;
    m_state.busy = false;
    m_state.error = *reason;
    rebuild();
}

QCoro::Task<> SetupWizard::finishRestore()
{
    m_state.busy = true;
    rebuild();
    auto finishing = awaitFor(this, m_backend->finishRestore());
    std::optional<std::optional<QString>> reason = co_await std::move(finishing);
    if (!reason || !*reason)
        co_return;
    m_state.busy = false;
    m_state.error = *reason;
    rebuild();
}

// --- ways into the later steps -----------------------------------------------------------------------------

QCoro::Task<> SetupWizard::enterModelStep()
{
    auto reading = awaitFor(this, m_backend->modelInfo());
    std::optional<std::optional<OruModelInfo>> info = co_await std::move(reading);
    if (!info)
        co_return;
    const OruModelInfo model = info->value_or(OruModelInfo{});
    m_state.busy = false;
    m_state.modelInfo = model;
    m_state.selectedTier = preselectedTier(model, m_state.hardware);
    go(Step::model);
}

QCoro::Task<> SetupWizard::startModel()
{
    if (m_state.selectedTier.isEmpty())
        co_return;
    m_state.pullStarted = true;
    m_state.modelError.reset();
    m_state.pullStatus = Value::object();
    if (!m_state.restored)
        ensurePairing();
    rebuild();
    cancelModelPoll();
    auto pulling = awaitFor(this, m_backend->pullModel(m_state.selectedTier));
    std::optional<Value> answer = co_await std::move(pulling);
    if (!answer)
        co_return;
    // A pull that never started has nothing to follow: say so and offer another go.
    if (!answer->is_object() || answer->empty()) {
        m_state.modelError = QStringLiteral("The download didn't start. You can try again from Models.");
        rebuild();
        co_return;
    }
    applyPull(*answer);
    if (m_state.modelReady || m_state.modelError || m_state.step != Step::model)
        co_return;
    m_pullNews = *answer;
    m_pullNewsAt = m_backend->clock().monotonicMs();
    m_modelPoll = new Timer(m_backend->clock(), this);
    connect(m_modelPoll, &Timer::timeout, this, [this] { detachFor(this, pollModel(), "setup"); });
    m_modelPoll->start(m_backend->timings().setupModelPoll);
}

QCoro::Task<> SetupWizard::pollModel()
{
    // One read at a time: a slow server answers after the next tick, which then asks nothing.
    if (m_modelReading)
        co_return;
    m_modelReading = true;
    const QPointer<Timer> poll = m_modelPoll;
    auto reading = awaitFor(this, m_backend->modelPullStatus());
    std::optional<Value> status = co_await std::move(reading);
    if (!status)
        co_return;
    m_modelReading = false;
    // A poll stopped or started anew meanwhile ("Try again") is not this read's.
    if (!m_modelPoll || m_modelPoll != poll)
        co_return;
    applyPull(*status);
    if (m_state.modelReady || m_state.modelError) {
        cancelModelPoll();
        co_return;
    }
    // Reads that keep failing, or a status that never moves, would leave a new household on this step with
    // no button: after a long silence the step shows its error line with "Try again" and "Skip for now".
    const qint64 now = m_backend->clock().monotonicMs();
    if (!status->empty() && *status != m_pullNews) {
        m_pullNews = *status;
        m_pullNewsAt = now;
    } else if (now - m_pullNewsAt >= qint64(m_backend->timings().setupModelSilence.count())) {
        cancelModelPoll();
        m_state.modelError = QStringLiteral("The download didn't finish. You can try again from Models.");
        rebuild();
    }
}

void SetupWizard::applyPull(const Value& status)
{
    m_state.pullStatus = status.is_object() ? status : Value::object();
    const QString state = textIfString(member(m_state.pullStatus, "status")).value_or(QString());
    if (state == QStringLiteral("complete")) {
        m_state.modelReady = true;
    } else if (state == QStringLiteral("error")) {
        const QString text = textIfString(member(m_state.pullStatus, "error")).value_or(QString());
        m_state.modelError =
            text.trimmed().isEmpty()
                ? QStringLiteral("The download didn't finish. You can try again from Models.")
                : text;
    }
    if (m_state.modelReady && m_state.step == Step::model) {
        cancelModelPoll();
        continueFromModel();
        return;
    }
    rebuild();
}

void SetupWizard::continueFromModel()
{
    cancelModelPoll();
    if (m_state.restored)
        enterMovedStep();
    else
        enterPhoneStep();
}

void SetupWizard::enterPhoneStep()
{
    ensurePairing();
    startOnboardedPoll();
    go(Step::phone);
}

void SetupWizard::startOnboardedPoll()
{
    delete m_onboardedPoll.data();
    m_onboardedPoll = new Timer(m_backend->clock(), this);
    connect(m_onboardedPoll, &Timer::timeout, this, [this] { detachFor(this, pollOnboarded(), "setup"); });
    m_onboardedPoll->start(m_backend->timings().setupOnboardedPoll);
}

void SetupWizard::ensurePairing()
{
    if (m_pairing)
        return;
    std::shared_ptr<PairingClient> client = m_backend->pairingClient();
    if (!client)
        return;
    m_pairing = new PairingSession(std::move(client), m_backend->clock(), m_backend->timings(), this);
    connect(m_pairing, &PairingSession::changed, this, [this] {
        const bool paired = m_pairing && m_pairing->isPaired();
        if (paired && !m_state.phonePaired) {
            m_pairedAt = m_backend->clock().monotonicMs();
            // The phone usually finishes the family's setup within moments of joining: the next look comes
            // a whole poll later, so "Your phone is connected" stays long enough to be read.
            if (m_onboardedPoll)
                startOnboardedPoll();
        }
        m_state.phonePaired = paired;
        // Once the wizard is ending, the dashboard is moments away: a card redrawn now would only flash.
        if (!m_state.finishing)
            rebuild();
    });
    detachFor(this, m_pairing->start(), "setup");
    m_rebuildTimer = new Timer(m_backend->clock(), this);
    connect(m_rebuildTimer, &Timer::timeout, this, [this] { rebuild(); });
    m_rebuildTimer->start(m_backend->timings().setupRebuild);
}

QCoro::Task<> SetupWizard::pollOnboarded()
{
    auto reading = awaitFor(this, m_backend->onboardingStatus());
    std::optional<std::optional<OnboardingStatus>> status = co_await std::move(reading);
    if (!status || m_state.finishing)
        co_return;
    if (!*status || !(*status)->onboarded)
        co_return;
    // An answer asked for before the phone showed as connected waits for the next look.
    if (m_state.phonePaired && m_backend->clock().monotonicMs() - m_pairedAt <
                                   qint64(m_backend->timings().setupOnboardedPoll.count()))
        co_return;
    delete m_onboardedPoll.data();
    runAction(finish()); // it marks itself running before its first wait
}

void SetupWizard::skipPhone()
{
    cancelPolls();
    go(Step::done);
}

PairingSession* SetupWizard::pairing() const
{
    return m_pairing;
}

bool SetupWizard::modelPollRunning() const
{
    return m_modelPoll && m_modelPoll->isActive();
}

void SetupWizard::cancelModelPoll()
{
    delete m_modelPoll.data();
}

bool SetupWizard::onboardedPollRunning() const
{
    return m_onboardedPoll && m_onboardedPoll->isActive();
}

void SetupWizard::cancelPolls()
{
    delete m_onboardedPoll.data();
}

// --- the restore way ---------------------------------------------------------------------------------------

void SetupWizard::enterRestoreStep()
{
    go(Step::restore);
    detachFor(this, scanForBackups(), "setup");
}

QCoro::Task<> SetupWizard::scanForBackups()
{
    const int scan = ++m_scans;
    auto finding = awaitFor(this, m_backend->findBackup());
    std::optional<std::optional<FoundBackup>> found = co_await std::move(finding);
    if (!found || scan != m_scans || !*found)
        co_return;
    m_state.foundBackup = std::move(*found);
    rebuild();
}

QCoro::Task<> SetupWizard::chooseBackupFile()
{
    auto picking = awaitFor(this, m_backend->pickBackupFile(this));
    std::optional<std::optional<QString>> path = co_await std::move(picking);
    if (!path || !*path)
        co_return;
    auto adopting = adoptBackupFile(**path);
    co_await std::move(adopting);
}

QCoro::Task<> SetupWizard::adoptBackupFile(QString path)
{
    const int adoption = ++m_adoptions;
    auto reading = awaitFor(this, m_backend->readBackupHeader(path));
    std::optional<std::optional<ObxHeader>> header = co_await std::move(reading);
    if (!header || adoption != m_adoptions)
        co_return;
    if (*header) {
        m_state.error.reset();
        m_state.backupFile = path;
        m_state.backupHeader = **header;
    } else {
        m_state.error = QStringLiteral("That file isn't a Oru backup. Choose a file that ends in .obx, saved "
                                       "from Oru Server on your old Mac.");
        m_state.backupFile.reset();
        m_state.backupHeader.reset();
    }
    rebuild();
}

void SetupWizard::setDragging(bool dragging)
{
    if (m_state.dragging == dragging)
        return;
    m_state.dragging = dragging;
    rebuild();
}

QCoro::Task<> SetupWizard::restore()
{
    if (m_state.step == Step::restoring)
        co_return;
    if (!m_state.backupFile) {
        m_state.error = QStringLiteral("Choose your backup file first.");
        rebuild();
        co_return;
    }
    if (m_state.passphraseField.isEmpty()) {
        m_state.error = QStringLiteral("Enter your Oru password. It is the same one you use to log in.");
        rebuild();
        co_return;
    }
    if (m_restoreMayRun) {
        m_state.error = m_restoreMayRun;
        rebuild();
        co_return;
    }
    go(Step::restoring);

    // The restoring step has no button: every way out of these waits but success leads back to the restore
    // step with its error line, so the person can try again.
    std::optional<OruRestoreResult> result;
    try {
        auto confirming = awaitFor(this, m_backend->confirmRealServer());
        std::optional<std::optional<QString>> refused = co_await std::move(confirming);
        if (!refused)
            co_return;
        if (*refused) {
            go(Step::restore);
            m_state.error = *refused;
            rebuild();
            co_return;
        }
        auto restoring =
            awaitFor(this, m_backend->restoreBackup(m_state.passphraseField, *m_state.backupFile));
        result = co_await std::move(restoring);
        if (!result)
            co_return;
    } catch (...) {
        (void)caughtFailure();
        result = OruRestoreResult{false, QStringLiteral("That didn't work. Please try again."), std::nullopt};
    }
    if (!result->ok) {
        if (result->mayStillRun)
            m_restoreMayRun = result->message;
        go(Step::restore);
        m_state.error = result->message;
        rebuild();
        co_return;
    }
    // The server comes back asking for the restore to be confirmed; a fresh wizard takes it from there.
    m_state.passphraseField.clear();
    auto restarting = awaitFor(this, m_backend->restartServer());
    co_await std::move(restarting);
}

// --- the restored way --------------------------------------------------------------------------------------

QCoro::Task<> SetupWizard::retryLoginUsers()
{
    if (m_state.busy)
        co_return;
    m_state.busy = true;
    rebuild();
    auto loading = awaitFor(this, m_backend->loginUsers());
    std::optional<QList<LoginUser>> users = co_await std::move(loading);
    if (!users)
        co_return;
    m_state.busy = false;
    m_state.loginUsers = std::move(*users);
    m_state.selectedUser = soleAccount(m_state.loginUsers);
    if (m_state.loginUsers.isEmpty())
        m_state.error = QStringLiteral(
            "Couldn't load the accounts on this server. Check that Oru Server is running, then try again.");
    else
        m_state.error.reset();
    rebuild();
}

QCoro::Task<std::optional<QString>> SetupWizard::signInRestored(QString userId, QString password)
{
    // Gone: the answer is dropped by our caller, which awaits this for the wizard too.
    std::optional<OruPasswordChangedError> changed;
    try {
        auto signingIn = awaitFor(this, m_backend->login(userId, password));
        std::optional<std::optional<QString>> error = co_await std::move(signingIn);
        co_return error ? *error : std::nullopt;
    } catch (const OruPasswordChangedError& e) {
        changed = e;
    } catch (const OruAuthError& e) {
        co_return e.detail();
    } catch (const OruConnectionError& e) {
        co_return e.message();
    } catch (...) {
        (void)caughtFailure();
        co_return QStringLiteral("That didn't work. Check your password and try again.");
    }
    m_state.busy = false;
    rebuild();
    auto asking = awaitFor(this, m_backend->passwordChanged(this, *changed, password, userId));
    std::optional<std::optional<LoginResult>> signIn = co_await std::move(asking);
    if (!signIn)
        co_return std::nullopt;
    if (!*signIn)
        co_return QStringLiteral("Log in again with your current password.");
    // The session from the dialog goes the way of any sign-in: the migration is confirmed later on the
    // moved step, which also tells the old Mac to stand down.
    auto adopting = awaitFor(this, m_backend->adoptRecoveredSession(**signIn));
    std::optional<std::optional<QString>> adopted = co_await std::move(adopting);
    co_return adopted ? *adopted : std::nullopt;
}

QCoro::Task<> SetupWizard::restoredLogin()
{
    if (m_state.busy)
        co_return;
    if (!m_state.selectedUser) {
        m_state.error = QStringLiteral("Choose who is signing in.");
        rebuild();
        co_return;
    }
    if (m_state.loginPasswordField.isEmpty()) {
        m_state.error = QStringLiteral("Enter your Oru password.");
        rebuild();
        co_return;
    }
    m_state.busy = true;
    m_state.error.reset();
    rebuild();
    auto signingIn = awaitFor(this, signInRestored(m_state.selectedUser->id, m_state.loginPasswordField));
    std::optional<std::optional<QString>> error = co_await std::move(signingIn);
    if (!error)
        co_return;
    m_state.busy = false;
    if (*error) {
        m_state.error = *error;
        rebuild();
        co_return;
    }
    m_state.loginPasswordField.clear();
    if (m_backend->retired())
        co_return; // the main window shows that this Mac stood down
    auto gate = afterRestoredGate();
    co_await std::move(gate);
}

QCoro::Task<> SetupWizard::afterRestoredGate()
{
    m_state.busy = true;
    rebuild();
    auto reading = awaitFor(this, m_backend->modelInfo());
    std::optional<std::optional<OruModelInfo>> info = co_await std::move(reading);
    if (!info)
        co_return;
    m_state.busy = false;
    const OruModelInfo model = info->value_or(OruModelInfo{});
    if (!model.activeDownloaded && !model.tiers.isEmpty()) {
        m_state.restoredNeedsModel = true;
        m_state.oldMacModel = model.activeDisplayName;
        m_state.modelInfo = model;
        m_state.selectedTier = preselectedTier(model, m_state.hardware);
        go(Step::model);
        co_return;
    }
    enterMovedStep();
}

void SetupWizard::enterMovedStep()
{
    go(Step::moved);
    detachFor(this, checkOldMac(), "setup");
}

QCoro::Task<> SetupWizard::checkOldMac()
{
    m_state.checkingOldMac = true;
    rebuild();
    auto reading = awaitFor(this, m_backend->migrationStatus());
    std::optional<Value> status = co_await std::move(reading);
    if (!status)
        co_return;
    Value answer = member(*status, "last_standdown");
    const QString outcome = textIfString(member(answer, "outcome")).value_or(QString());
    if (!answer.is_object() || !standdownSettled(outcome)) {
        auto knocking = awaitFor(this, m_backend->migrationKnock());
        std::optional<Value> knocked = co_await std::move(knocking);
        if (!knocked)
            co_return;
        answer = std::move(*knocked);
    }
    m_state.lastStanddown = std::move(answer);
    m_state.checkingOldMac = false;
    rebuild();
}

} // namespace oru
