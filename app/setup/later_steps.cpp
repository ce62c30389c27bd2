// The model, phone, restore, sign-in and moved steps: one StepView per step, plugged into the frame.
#include "app/setup/model_progress.h"
#include "app/setup/pair_panel.h"
#include "app/setup/pairing_session.h"
#include "app/setup/setup_wizard.h"
#include "app/shell/glass_form_theme.h"
#include "app/shell/loader.h"
#include "app/shell/look.h"
#include "app/shell/oru_text.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace oru {

namespace {

// --- model -------------------------------------------------------------------------------------------------

class ModelStep final : public StepView {
public:
    explicit ModelStep(SetupWizard& wizard) : StepView(wizard)
    {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
    }

    Panel panel() override
    {
        WizardState& s = wizard().state();
        SetupWizard* w = &wizard();
        Panel p;
        const QList<OruModelTier> tiers = s.modelInfo ? s.modelInfo->tiers : QList<OruModelTier>{};
        if (!s.pullStarted) {
            p.title = s.restored ? QStringLiteral("Choose the model for this Mac")
                                 : QStringLiteral("Choose your Oru model");
            p.text = choosingText(s);
            showChoosing(s, tiers);
            if (!tiers.isEmpty()) {
                p.primaryLabel = QStringLiteral("Set up ") + tierName(s, s.selectedTier);
                if (!s.selectedTier.isEmpty())
                    p.primary = [w] { w->runAction(w->startModel()); };
            }
        } else {
            p.title = QStringLiteral("Setting up your model");
            showDownloading(s);
            if (s.modelError) {
                p.text = QStringLiteral("The download couldn't finish just now. You can try again, or set it "
                                        "up later from Models.");
                p.secondaryLabel = QStringLiteral("Skip for now");
                p.secondary = [w] { w->continueFromModel(); };
                p.linkLabel = QStringLiteral("Try again");
                p.link = [w] { w->runAction(w->startModel()); };
            } else {
                if (s.restored)
                    p.text =
                        QStringLiteral("This is a one-time download onto this Mac. You can keep going; it "
                                       "continues in the background and the Status page shows its progress.");
                else if (wizard().pairing() && wizard().pairing()->isPaired())
                    p.text = QStringLiteral("Your phone is connected. Finishing the one-time download.");
                else
                    p.text =
                        QStringLiteral("This is a one-time download onto this Mac. Scan the code with your "
                                       "phone to bring it in while you wait.");
                if (s.restored && !s.modelReady) {
                    p.secondaryLabel = QStringLiteral("Continue while it downloads");
                    p.secondary = [w] { w->continueFromModel(); };
                }
            }
        }
        if (m_error)
            m_error->setText(s.modelError && s.pullStarted ? s.modelError : s.error);
        return p;
    }

    static QString choosingText(const WizardState& s)
    {
        if (s.restored)
            return (s.oldMacModel.isEmpty()
                        ? QString()
                        : QStringLiteral("Your old Mac ran ") + s.oldMacModel + QStringLiteral(". ")) +
                   QStringLiteral("Pick the model for this Mac; we highlighted the one that fits it best. "
                                  "Everything else came over already. You can change this any time.");
        const QString machine = textIfString(member(s.hardware, "machine")).value_or(QString()).trimmed();
        if (!machine.isEmpty())
            return QStringLiteral("Detected ") + machine +
                   QStringLiteral(
                       ". We picked the model that runs best on it. You can change this any time.");
        return QStringLiteral("Pick the model Oru runs on. You can change this any time.");
    }

private:
    // Made again only when the phase or the list of tiers changed; the selection moves in place.
    void showChoosing(WizardState& s, const QList<OruModelTier>& tiers)
    {
        QString key = QStringLiteral("choose");
        for (const OruModelTier& tier : tiers)
            key += QLatin1Char('|') + tier.tier;
        if (key != m_key) {
            m_key = key;
            replaceContent();
            auto* column = new QVBoxLayout(m_content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(8);
            m_choices.clear();
            const QString recommended =
                textIfString(member(s.hardware, "recommended_tier")).value_or(QString());
            SetupWizard* w = &wizard();
            for (const OruModelTier& tier : tiers) {
                auto* choice = new TierChoice(
                    tier, tier.tier == recommended,
                    [w, id = tier.tier] {
                        w->state().selectedTier = id;
                        w->rebuild();
                    },
                    m_content);
                m_choices.push_back(choice);
                column->addWidget(choice);
            }
            if (tiers.isEmpty()) {
                const Look look(glassFormTheme(this).dark);
                column->addWidget(new OruText(QStringLiteral("No models are available from the runtime yet."),
                                              look.ui(13, {.role = ColorRole::Sub}), m_content));
            }
            m_error = new StepErrorLine(std::nullopt, m_content);
            column->addWidget(m_error);
            m_content->show();
        }
        for (TierChoice* choice : m_choices)
            choice->setSelected(choice->tier().tier == s.selectedTier);
    }

    void showDownloading(WizardState& s)
    {
        const QString key = s.modelError ? QStringLiteral("failed") : QStringLiteral("running");
        if (key != m_key) {
            m_key = key;
            replaceContent();
            m_choices.clear();
            auto* column = new QVBoxLayout(m_content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            if (!s.modelError) {
                m_progress = new ModelProgress(m_content);
                column->addWidget(m_progress);
                m_pair = new PairPanel(false, m_content);
                column->addSpacing(20);
                column->addWidget(m_pair);
            }
            m_error = new StepErrorLine(std::nullopt, m_content);
            column->addWidget(m_error);
            m_content->show();
        }
        if (m_progress)
            m_progress->set(s.pullStatus, s.modelReady, tierName(s, s.selectedTier));
        if (m_pair) {
            const PairingSession* session = wizard().pairing();
            const bool shows = !s.modelReady && session && session->pairing();
            m_pair->setVisible(shows);
            if (shows)
                m_pair->set(session, wizard().backend().clock());
        }
    }

    void replaceContent()
    {
        if (m_content) {
            m_content->hide();
            m_content->deleteLater();
        }
        m_content = new QWidget(this);
        m_layout->addWidget(m_content);
    }

    QVBoxLayout* m_layout;
    QPointer<StepErrorLine> m_error;
    QPointer<QWidget> m_content;
    QString m_key;
    std::vector<TierChoice*> m_choices;
    QPointer<ModelProgress> m_progress;
    QPointer<PairPanel> m_pair;
};

// --- phone -------------------------------------------------------------------------------------------------

class PhoneStep final : public StepView {
public:
    explicit PhoneStep(SetupWizard& wizard) : StepView(wizard)
    {
        const Look look(glassFormTheme(this).dark);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        m_pair = new PairPanel(true, this);
        column->addWidget(m_pair);
        m_waiting = new QWidget(this);
        auto* row = new QHBoxLayout(m_waiting);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* spinner = new OruSpinner(std::nullopt, m_waiting);
        spinner->setFixedSize(16, 16);
        row->addWidget(spinner);
        row->addWidget(new OruText(QStringLiteral("Waiting for your phone..."),
                                   look.ui(12.5, {.role = ColorRole::Sub}), m_waiting),
                       1);
        column->addWidget(m_waiting);
        m_error = new StepErrorLine(std::nullopt, this);
        column->addWidget(m_error);
    }

    Panel panel() override
    {
        WizardState& s = wizard().state();
        SetupWizard* w = &wizard();
        const PairingSession* session = wizard().pairing();
        const bool paired = session && session->isPaired();
        m_pair->set(session, wizard().backend().clock());
        m_waiting->setVisible(!paired && session && session->pairing());
        m_error->setText(s.error);
        Panel p;
        p.title = QStringLiteral("Connect your phone");
        p.busy = s.busy;
        if (paired) {
            p.text =
                QStringLiteral("Now finish setup in the Oru app on your phone. This screen continues on its "
                               "own when your family is set up.");
            p.primaryLabel = QStringLiteral("Open Oru Server");
            p.primary = [w] { w->runAction(w->finish()); };
        } else {
            p.text = QStringLiteral(
                "Install the Oru app on your phone, then point its camera at this code. Or open "
                "the app, tap Join my family, then Type the code instead. It works at home and "
                "away.");
            p.secondaryLabel = QStringLiteral("Skip for now");
            p.secondary = [w] { w->skipPhone(); };
        }
        return p;
    }

private:
    PairPanel* m_pair;
    QWidget* m_waiting;
    StepErrorLine* m_error;
};

class LaterStep final : public StepView {
public:
    LaterStep(SetupWizard& wizard, Step step) : StepView(wizard), m_step(step) {}

    Panel panel() override
    {
        WizardState& s = wizard().state();
        SetupWizard* w = &wizard();
        Panel p;
        p.busy = s.busy;
        switch (m_step) {
        case Step::restore:
            p.title = QStringLiteral("Restore from your old Mac");
            p.text = QStringLiteral(
                "On your old Mac, Oru Server saved an encrypted backup file (it ends in .obx). "
                "Pick that file here. For the freshest copy, save a backup on your old Mac right "
                "before restoring here: anything saved there after the backup was made does not "
                "move.");
            p.secondaryLabel = QStringLiteral("Back");
            p.secondary = [w] { w->go(Step::welcome); };
            break;
        case Step::restoring:
            p.title = QStringLiteral("Restoring");
            p.text = QStringLiteral("Restoring your backup. This can take a few minutes for large backups.");
            break;
        case Step::login:
            p.title = QStringLiteral("Log in");
            p.text = QStringLiteral(
                "Your household is back on this Mac. Log in with the same password as always.");
            break;
        case Step::moved:
            p.title = QStringLiteral("Everything is back");
            p.text = QStringLiteral("Oru now runs on this Mac.");
            p.primaryLabel = QStringLiteral("Open Oru Server");
            p.primary = [w] { w->runAction(w->finishRestore()); };
            break;
        default:
            break;
        }
        return p;
    }

private:
    Step m_step;
};

} // namespace

StepView* makeLaterStepView(Step step, SetupWizard& wizard)
{
    if (step == Step::model)
        return new ModelStep(wizard);
    if (step == Step::phone)
        return new PhoneStep(wizard);
    return new LaterStep(wizard, step);
}

} // namespace oru
