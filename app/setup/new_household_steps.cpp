// The new household's own steps: welcome, privacy choices, the first admin, the recovery key and done.
#include "app/core/product_settings.h"
#include "app/setup/file_vault_nudge.h"
#include "app/setup/privacy_choices_form.h"
#include "app/setup/setup_wizard.h"
#include "app/shell/cards/tinted_card.h"
#include "app/shell/controls/loader.h"
#include "app/shell/controls/secret_field.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/layout/remade_body.h"
#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"
#include "app/shell/rows/done_row.h"
#include "app/shell/rows/step_error_line.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace oru {

namespace {

// --- welcome -----------------------------------------------------------------------------------------------

QWidget* requirementsNote(const QStringList& problems, QWidget* parent)
{
    // The styles come from the parent's appearance, so the parent must be the widget the note will
    // sit in, as WelcomeStep passes its content widget.
    const GlassFormTheme theme = glassFormTheme(parent);
    const Look look(theme.dark);
    auto* card = new TintedCard(CardTint::error, 12, parent);
    card->setObjectName(QStringLiteral("requirements-note"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(4);
    column->addWidget(new OruText(QStringLiteral("Before you start"),
                                  look.ui(13.5, {.role = ColorRole::Text, .weight = 600}), card));
    // One text for each problem, in the order given. The caller leaves the whole note out when the
    // list is empty, since the heading and the closing line would otherwise stand with nothing
    // between them.
    for (const QString& problem : problems)
        column->addWidget(new OruText(problem, look.ui(13, {.role = ColorRole::Text, .height = 1.4}), card));
    // Adds to the column's own spacing of 4, so the closing line sits 4 + 2 = 6 px below the last
    // problem and reads as a remark on the whole list.
    column->addSpacing(2);
    column->addWidget(
        new OruText(QStringLiteral("You can still continue, but Oru may not work well on this Mac."),
                    look.ui(12, {.role = ColorRole::Sub, .height = 1.4}), card));
    return card;
}

// Builds the welcome page from the hardware facts in the wizard's state. Unmet requirements warn
// without blocking: the note appears above the buttons, while both ways forward, a new setup and a
// move from another Mac, are offered either way.
class WelcomeStep final : public StepView {
public:
    explicit WelcomeStep(SetupWizard& wizard) : StepView(wizard), m_body(this) {}

    Panel panel() override
    {
        const QStringList problems = requirementProblems(wizard().state().hardware);
        // The joined problems are the key by which m_body knows whether its content still fits.
        // The null character keeps the borders between entries in the key: "ab", "c" and "a", "bc"
        // would both join to "abc" without it. The builder captures local variables by reference,
        // so it has to run before show() returns.
        m_body.show(problems.join(QChar(0)), [&](QVBoxLayout* column, QWidget* content) {
            if (!problems.isEmpty())
                column->addWidget(requirementsNote(problems, content));
        });
        // The button actions run long after panel() has returned, so they copy this pointer and
        // capture nothing by reference. The wizard must outlive the panels made here.
        SetupWizard* w = &wizard();
        Panel p;
        p.hero = true;
        p.title = QStringLiteral("Welcome to Oru");
        p.text = QStringLiteral(
            "This Mac is now your family's private server. Your family's data stays here, "
            "encrypted, never trains a model, and never belongs to anyone but you. Setup takes "
            "about a minute.");
        p.primaryLabel = QStringLiteral("Set up a new Oru");
        p.primary = [w] { w->afterWelcome(); };
        p.secondaryLabel = QStringLiteral("Moving from another Mac");
        p.secondary = [w] { w->enterRestoreStep(); };
        return p;
    }

private:
    RemadeBody m_body;
};

// --- privacy -----------------------------------------------------------------------------------------------

class PrivacyStep final : public StepView {
public:
    // The column starts empty. panel() fills it once it knows whether the legal texts are loading,
    // failed or there.
    explicit PrivacyStep(SetupWizard& wizard) : StepView(wizard)
    {
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(0, 0, 0, 0);
        m_column->setSpacing(0);
    }

    // Reads the wizard's state afresh on each call: a spinner while the legal texts load, an error
    // line when loading failed, the form once they are there. The form is made once and then
    // updated in place, so ticking a box doesn't replace the very box whose signal is still being
    // handled.
    Panel panel() override
    {
        WizardState& s = wizard().state();
        SetupWizard* w = &wizard();
        if (!s.legalDocs) {
            // Testing m_loadError keeps repeated calls from stacking up error lines. The spinner's
            // QPointer turns null when it is deleted, and deleting a null pointer does nothing, so
            // this also works when no spinner was ever made.
            if (s.legalFailed && !m_loadError) {
                delete m_spinner.data();
                m_loadError =
                    new StepErrorLine(QStringLiteral("Couldn't load the Privacy Policy and Terms of Service. "
                                                     "Quit Oru Server and open it again."),
                                      this);
                m_column->addWidget(m_loadError);
                m_loadError->show();
            } else if (!s.legalFailed && !m_spinner) {
                m_spinner = new OruSpinner(std::nullopt, this);
                m_spinner->setFixedSize(28, 28);
                m_column->addWidget(m_spinner, 0, Qt::AlignHCenter);
                m_spinner->show();
            }
        } else {
            // With the texts already there on the first call, both pointers are null and the
            // deletes do nothing. The texts are handed to the form only here; later calls pass it
            // just the two choices and the error.
            if (!m_form) {
                delete m_spinner.data();
                delete m_loadError.data();
                m_form = new PrivacyChoicesForm(
                    *s.legalDocs, s.usageCounting, s.agreed,
                    [w](bool counting) {
                        // The form only reports what was asked for. The choice goes into the state
                        // before rebuild(), so the rebuild works with the new value, and panel()
                        // hands it back to the box through setValues.
                        w->state().usageCounting = counting;
                        w->rebuild();
                    },
                    [w](bool agreed) {
                        w->state().agreed = agreed;
                        w->rebuild();
                    },
                    w->backend().opener(), this);
                m_column->addWidget(m_form);
                m_form->show();
                m_error = new StepErrorLine(std::nullopt, this);
                m_column->addWidget(m_error);
            }
            // m_form and m_error are made together, so the one test on m_form above covers both.
            // Right after creation this merely repeats the values given to the constructor.
            m_form->setValues(s.usageCounting, s.agreed);
            m_error->setText(s.error);
        }
        Panel p;
        p.title = QStringLiteral("Your privacy choices");
        p.text = QStringLiteral("Oru runs on this Mac and keeps your family's data here. One choice and one "
                                "agreement before we set it up.");
        // Without the legal texts the panel has no Continue label, action or busy mark. With them
        // the label shows at once, but the action stays unset until the agreement is ticked, so
        // the step can't be passed by this button before that.
        if (s.legalDocs) {
            p.primaryLabel = QStringLiteral("Continue");
            if (s.agreed)
                p.primary = [w] { w->runAction(w->afterPrivacy()); };
            p.busy = s.busy;
        }
        return p;
    }

private:
    QVBoxLayout* m_column;
    // These are QPointers because panel() deletes the spinner and the load error while the step
    // lives on. Each reads null both before its widget is made and after it is deleted, which is
    // what the tests in panel() rely on.
    QPointer<OruSpinner> m_spinner;
    QPointer<StepErrorLine> m_loadError;
    QPointer<PrivacyChoicesForm> m_form;
    QPointer<StepErrorLine> m_error;
};

// --- account -----------------------------------------------------------------------------------------------

class AccountStep final : public StepView {
public:
    explicit AccountStep(SetupWizard& wizard) : StepView(wizard)
    {
        const GlassFormTheme theme = glassFormTheme(&wizard);
        const Look look(theme.dark);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        WizardState& s = wizard.state();
        SetupWizard* w = &wizard;
        // Adds one field with its label above and an optional note below. The visible label is a
        // separate widget that assistive technology wouldn't tie to the field, hence the
        // accessible name. The trailing 8 px add to the column's spacing of 6, so 14 px part one
        // group from the next.
        const auto labelled = [&](QLineEdit* field, const QString& label, const QString& note) {
            column->addWidget(new OruText(label, look.ui(13, {.role = ColorRole::Sub, .weight = 600}), this));
            field->setAccessibleName(label);
            column->addWidget(field);
            if (!note.isEmpty())
                column->addWidget(new OruText(note, look.ui(12, {.role = ColorRole::Sub}), this));
            column->addSpacing(8);
        };
        // The fields start with what the state already holds, so text typed earlier is still there
        // if this step is made again. They are filled before the signals are connected below, so
        // filling them writes nothing back.
        m_name = new QLineEdit(s.nameField, this);
        m_name->setInputMethodHints(Qt::ImhNoPredictiveText);
        labelled(m_name, QStringLiteral("Your full name"), {});
        m_password = secretField(this);
        m_password->setText(s.passwordField);
        labelled(m_password, QStringLiteral("Password"), QStringLiteral("At least 8 characters"));
        m_confirm = secretField(this);
        m_confirm->setText(s.confirmField);
        labelled(m_confirm, QStringLiteral("Confirm password"), {});
        m_error = new StepErrorLine(std::nullopt, this);
        column->addWidget(m_error);

        // Each change goes straight into the wizard's state, which createAccount() can then work
        // from without knowing these fields. The state is thus never behind the fields when
        // panel() compares the two.
        connect(m_name, &QLineEdit::textChanged, this, [w](const QString& t) { w->state().nameField = t; });
        connect(m_password, &QLineEdit::textChanged, this,
                [w](const QString& t) { w->state().passwordField = t; });
        connect(m_confirm, &QLineEdit::textChanged, this,
                [w](const QString& t) { w->state().confirmField = t; });
        // Return in the last field starts the same action as the primary button.
        connect(m_confirm, &QLineEdit::returnPressed, this, [w] { w->runAction(w->createAccount()); });
    }

    Panel panel() override
    {
        WizardState& s = wizard().state();
        SetupWizard* w = &wizard();
        // Only text the wizard itself changed is put back; anything else would move the caret.
        syncText(m_name, s.nameField);
        syncText(m_password, s.passwordField);
        syncText(m_confirm, s.confirmField);
        m_error->setText(s.error);
        Panel p;
        p.title = QStringLiteral("Create your account");
        p.text =
            QStringLiteral("You're the family admin. This one password both signs you in and unlocks your "
                           "encrypted data, so keep it somewhere safe. For your privacy, Oru can't reset it "
                           "for you.");
        p.primaryLabel = QStringLiteral("Create account");
        p.primary = [w] { w->runAction(w->createAccount()); };
        p.busy = s.busy;
        return p;
    }

private:
    // QLineEdit::setText puts the cursor at the end and clears the undo history, so a field that
    // already matches is left alone. When the text does differ, textChanged writes the same value
    // back into the state and the next comparison finds them equal, so the two can't chase each
    // other.
    static void syncText(QLineEdit* field, const QString& text)
    {
        if (field->text() != text)
            field->setText(text);
    }

    // Plain pointers are enough here: the constructor makes all four as children of the step, and
    // they stay until the step itself is destroyed.
    QLineEdit* m_name;
    QLineEdit* m_password;
    QLineEdit* m_confirm;
    StepErrorLine* m_error;
};

// --- recovery key ------------------------------------------------------------------------------------------

QWidget* plainCodeBox(const QString& code, QWidget* parent)
{
    const GlassFormTheme theme = glassFormTheme(parent);
    const Look look(theme.dark);
    auto* box = new TintedCard(CardTint::plain, 12, parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(14, 14, 14, 14);
    TextStyle style = look.ui(15, {.role = ColorRole::Text, .weight = 700});
    style.letterSpacing = 1.5;
    auto* text = new OruText(code, style, box);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The bus gets the same string the text shows, so the two can't differ.
    setCodeOnBus(text, QStringLiteral("Recovery key"), code);
    column->addWidget(text);
    return box;
}

// Shows either the recovery key or why there is none, depending on whether the state holds a code.
// Both forms lead on to the model step, but only the form without a key offers another try.
class RecoveryStep final : public StepView {
public:
    explicit RecoveryStep(SetupWizard& wizard) : StepView(wizard), m_body(this) {}

    Panel panel() override
    {
        WizardState& s = wizard().state();
        SetupWizard* w = &wizard();
        // The step is marked busy and redrawn before enterModelStep() starts, so the wait is
        // visible at once. The flag also makes a second press of the secondary button below do
        // nothing.
        const auto toModel = [w] {
            w->state().busy = true;
            w->rebuild();
            w->runAction(w->enterModelStep());
        };
        Panel p;
        p.title = QStringLiteral("Save your recovery key");
        p.busy = s.busy;
        if (s.recoveryCode) {
            // The code is copied out of the state, so the builder below works on its own string.
            const QString code = *s.recoveryCode;
            m_body.show(QStringLiteral("code"), [&](QVBoxLayout* column, QWidget* content) {
                const auto& make = w->options().recoveryCard;
                // The builder in the options may be unset, or may return null for this code.
                // Either way the plain box takes its place, so the key is on screen whenever there
                // is one.
                QWidget* card = make ? make(code, content) : nullptr;
                column->addWidget(card ? card : plainCodeBox(code, content));
            });
            p.text = QStringLiteral("This is the ONLY way back into your account if you ever forget your "
                                    "password. Oru can't reset "
                                    "it for you, so write this down and keep it somewhere safe (a password "
                                    "manager is ideal). Your "
                                    "recovery key is personal: it protects your account, and each adult in "
                                    "the family creates their "
                                    "own.");
            p.primaryLabel = QStringLiteral("I've saved it");
            p.primary = toModel;
        } else {
            const QString why = s.recoveryError.value_or(QStringLiteral("Couldn't create it just now."));
            // The reason is part of the key, so another try that fails for a different reason
            // brings up a new line. The prefix keeps an error apart from the key used for the code
            // form.
            m_body.show(QStringLiteral("error:") + why, [&](QVBoxLayout* column, QWidget* content) {
                column->addWidget(new StepErrorLine(why, content));
            });
            p.text = QStringLiteral("Your recovery key couldn't be created just now. It's the only way back "
                                    "into your account if you "
                                    "ever forget your password, so try again, or continue and create one "
                                    "later from Lock & Security "
                                    "in the Oru app on your phone.");
            p.primaryLabel = QStringLiteral("Try again");
            p.primary = [w] { w->runAction(w->retryRecoveryKey()); };
            p.secondaryLabel = QStringLiteral("Continue without one for now");
            // busy is read when the button is pressed, not when the panel is made. While another
            // try is still running, a press is ignored, so the wizard can't move on underneath it.
            p.secondary = [w, toModel] {
                if (!w->state().busy)
                    toModel();
            };
        }
        return p;
    }

private:
    RemadeBody m_body;
};

// --- done --------------------------------------------------------------------------------------------------

class DoneStep final : public StepView {
public:
    explicit DoneStep(SetupWizard& wizard) : StepView(wizard), m_body(this) {}

    // Sums up what setup achieved and what is still open. A missing model or phone doesn't hold
    // anything up: each gets a hint on where to do it later, and the primary button is there in
    // every case.
    Panel panel() override
    {
        WizardState& s = wizard().state();
        SetupWizard* w = &wizard();
        const QString modelLine = s.modelReady ? tierName(s, s.selectedTier) + QStringLiteral(" is ready")
                                               : QStringLiteral("Set up your model any time from Models");
        // The nudge needs a definite false. A value of another type means the state of disk
        // encryption isn't known, and then nothing is shown. The type test comes first so that
        // get<bool>() runs only on a boolean.
        const Value& fileVault = member(s.hardware, "filevault_on");
        const bool nudge = fileVault.is_boolean() && !fileVault.get<bool>();
        // The key names each value the builder reads; a new value used in the builder must be
        // added here, or the page would keep showing the old one. The flags print as 0 or 1: no
        // model, phone paired, no nudge and no error give "Set up your model any time from
        // Models|0|1|0|".
        const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                                .arg(modelLine)
                                .arg(s.modelReady)
                                .arg(s.phonePaired)
                                .arg(nudge)
                                .arg(s.error.value_or(QString()));
        m_body.show(key, [&](QVBoxLayout* column, QWidget* content) {
            column->setSpacing(12);
            column->addWidget(
                new DoneRow(OruIcons::check(), true, QStringLiteral("Admin account created"), content));
            column->addWidget(new DoneRow(s.modelReady ? OruIcons::check() : OruIcons::download(),
                                          s.modelReady, modelLine, content));
            // Exactly one of the two appears: the row that confirms the phone, or the tip on how
            // to connect one later.
            if (s.phonePaired) {
                column->addWidget(
                    new DoneRow(OruIcons::check(), true, QStringLiteral("Phone connected"), content));
            } else {
                auto* tip = new TintedCard(CardTint::secondary, 12, content);
                tip->setObjectName(QStringLiteral("phone-tip"));
                auto* row = new QHBoxLayout(tip);
                row->setContentsMargins(14, 12, 14, 12);
                row->setSpacing(10);
                row->addWidget(new OruIcon(OruIcons::phone(), 18, ColorRole::Ok, tip), 0, Qt::AlignTop);
                row->addWidget(
                    new OruText(QStringLiteral("Connect your phone any time: open Family and choose "
                                               "Connect a phone."),
                                Look::of(content).ui(13, {.role = ColorRole::Text, .height = 1.4}), tip),
                    1);
                column->addWidget(tip);
            }
            if (nudge)
                column->addWidget(
                    new FileVaultNudge(w->backend().opener(), settings::kDiskEncryptionSettingsUrl, content));
            // Why finishing failed, while the wizard still shows.
            if (s.error)
                column->addWidget(new StepErrorLine(s.error, content));
        });
        Panel p;
        p.title = QStringLiteral("You're all set");
        p.text = QStringLiteral("Your Oru server is ready on this Mac.");
        p.primaryLabel = QStringLiteral("Open Oru Server");
        // If finishing fails and leaves an error in the state, the key above changes and the next
        // panel() shows the reason under the rows.
        p.primary = [w] { w->runAction(w->finish()); };
        p.busy = s.busy;
        return p;
    }

private:
    RemadeBody m_body;
};

} // namespace

// Makes a fresh view on each call, so whatever must survive a change of step has to live in the
// wizard's state, not in the view.
StepView* makeStepView(Step step, SetupWizard& wizard)
{
    switch (step) {
    case Step::welcome:
        return new WelcomeStep(wizard);
    case Step::privacy:
        return new PrivacyStep(wizard);
    case Step::account:
        return new AccountStep(wizard);
    case Step::recovery:
        return new RecoveryStep(wizard);
    case Step::done:
        return new DoneStep(wizard);
    // The steps not listed above are built by makeLaterStepView. Because of this default the
    // compiler won't point out a step added to the enum without a case here, so such a step has to
    // be handled there.
    default:
        return makeLaterStepView(step, wizard);
    }
}

} // namespace oru
