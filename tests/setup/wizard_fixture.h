#pragma once

#include "app/setup/setup_wizard.h"
#include "setup/setup_fakes.h"
#include "shell/gallery_support.h"
#include "shell/kit_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace oru::test {

// The shown widget of type W named `name` under `root` (hidden ones and ones on their way out don't count).
template <typename W = QWidget> W* shown(QWidget* root, const QString& name)
{
    if (!root)
        return nullptr;
    for (W* w : root->findChildren<W*>())
        if (w->accessibleName() == name && w->isVisibleTo(root))
            return w;
    return nullptr;
}

// A wizard over a fake backend in a themed window, on a backdrop like the window's glass.
class WizardTest : public ::testing::Test {
protected:
    void open(bool dark = false, QSize size = QSize(560, 780))
    {
        win = std::make_unique<KitWindow>(dark);
        win->env->setReduceMotion(true);
        win->layout->setContentsMargins(0, 0, 0, 0);
        auto* glass = new FakeDesktopGlass(dark);
        auto* glassLayout = new QVBoxLayout(glass);
        glassLayout->setContentsMargins(0, 0, 0, 0);
        auto backend = std::make_unique<FakeSetupBackend>(script);
        opener = backend->openerRecord();
        wizard = new SetupWizard(std::move(backend), glass, options);
        glassLayout->addWidget(wizard);
        win->put(glass);
        win->window->resize(size);
        win->show();
    }
    void openReady(bool dark = false)
    {
        open(dark);
        ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->state().ready; }, 3000));
    }

    QPushButton* button(const QString& name) { return shown<QPushButton>(wizard, name); }
    QLineEdit* field(const QString& name) { return shown<QLineEdit>(wizard, name); }
    QCheckBox* box(const QString& name) { return shown<QCheckBox>(wizard, name); }
    void click(const QString& name)
    {
        QPushButton* b = button(name);
        ASSERT_TRUE(b) << name.toStdString() << " is not shown";
        ASSERT_TRUE(b->isEnabled()) << name.toStdString() << " is disabled";
        b->click();
    }
    bool reaches(Step step)
    {
        return QTest::qWaitFor(
            [&] { return wizard && wizard->state().step == step && !wizard->state().busy; }, 3000);
    }
    // The fake backend's clock, which drives the wizard's polls.
    FakeClock& clock() { return static_cast<FakeClock&>(wizard->backend().clock()); }
    // Every text the card shows now.
    QStringList texts() { return shownTexts(wizard); }
    bool says(const QString& text) { return texts().contains(text); }

    std::shared_ptr<SetupScript> script = std::make_shared<SetupScript>();
    SetupWizardOptions options;
    std::shared_ptr<RecordingOpener> opener;
    std::unique_ptr<KitWindow> win;
    QPointer<SetupWizard> wizard;
};

} // namespace oru::test
