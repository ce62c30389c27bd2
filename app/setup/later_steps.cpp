// The model, phone, restore, sign-in and moved steps. Each shows its card with a way on for now; their
// bodies land here, one StepView per step, without touching the frame.
#include "app/setup/setup_wizard.h"

namespace oru {

namespace {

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
        case Step::model:
            p.title = s.restored ? QStringLiteral("Choose the model for this Mac")
                                 : QStringLiteral("Choose your Oru model");
            p.text = QStringLiteral("Pick the model Oru runs on. You can change this any time.");
            p.secondaryLabel = QStringLiteral("Skip for now");
            p.secondary = [w] { w->continueFromModel(); };
            break;
        case Step::phone:
            p.title = QStringLiteral("Connect your phone");
            p.text = QStringLiteral(
                "Install the Oru app on your phone, then point its camera at this code. Or open "
                "the app, tap Join my family, then Type the code instead. It works at home and "
                "away.");
            p.secondaryLabel = QStringLiteral("Skip for now");
            p.secondary = [w] { w->skipPhone(); };
            break;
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
    return new LaterStep(wizard, step);
}

} // namespace oru
