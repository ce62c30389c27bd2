// The model, phone, restore, sign-in and moved steps: one StepView per step, plugged into the frame.
#include "app/pairing/pairing_session.h"
#include "app/setup/model_progress.h"
#include "app/setup/pair_panel.h"
#include "app/setup/setup_wizard.h"
#include "app/shell/cards/account_chip.h"
#include "app/shell/cards/tinted_card.h"
#include "app/shell/controls/loader.h"
#include "app/shell/controls/press.h"
#include "app/shell/controls/secret_field.h"
#include "app/shell/layout/flow_layout.h"
#include "app/shell/layout/remade_body.h"
#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"
#include "app/shell/rows/done_row.h"
#include "app/shell/rows/step_error_line.h"
#include "engine/clock.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace oru {

namespace {

// --- model -------------------------------------------------------------------------------------------------

class ModelStep final : public StepView {
public:
    // The layout starts empty: panel() fills it through showChoosing or showDownloading, which
    // swap a single m_content widget in and out.
    explicit ModelStep(SetupWizard& wizard) : StepView(wizard)
    {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
    }

    // Picks one of two phases by pullStarted, refreshes the widgets for it and returns the title,
    // words and buttons for the frame. It is written to be called again after a change of state:
    // both show methods make their widgets anew only when their key changes. The actions capture
    // just the wizard pointer and no reference into this call, so they can run long after it
    // returned.
    Panel panel() override
    {
        WizardState& s = wizard().state();
        SetupWizard* w = &wizard();
        Panel p;
        // No modelInfo yet counts the same as a list without tiers: there is no primary button,
        // and showChoosing puts a notice in place of the choices.
        const QList<OruModelTier> tiers = s.modelInfo ? s.modelInfo->tiers : QList<OruModelTier>{};
        if (!s.pullStarted) {
            p.title = s.restored ? QStringLiteral("Choose the model for this Mac")
                                 : QStringLiteral("Choose your Oru model");
            p.text = choosingText(s);
            showChoosing(s, tiers);
            if (!tiers.isEmpty()) {
                p.primaryLabel = QStringLiteral("Set up ") + tierName(s, s.selectedTier);
                // With tiers to choose from but none selected, the label is set without an action,
                // so startModel() can't be reached from here without a selected tier.
                if (!s.selectedTier.isEmpty())
                    p.primary = [w] { w->runAction(w->startModel()); };
            }
        } else {
            p.title = QStringLiteral("Setting up your model");
            showDownloading(s);
            // After a failure there are two ways on: leave the model for later, or run
            // startModel() again, the same action that began the first download.
            if (s.modelError) {
                p.text = QStringLiteral("The download couldn't finish just now. You can try again, or set it "
                                        "up later from Models.");
                p.secondaryLabel = QStringLiteral("Skip for now");
                p.secondary = [w] { w->continueFromModel(); };
                p.linkLabel = QStringLiteral("Try again");
                p.link = [w] { w->runAction(w->startModel()); };
            } else {
                // The restored case is asked first because it must not tell the user to scan a
                // code: after a restore the phones reconnect on their own, as MovedStep says.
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
                // Leaving a running download is offered only after a restore. Once modelReady is
                // set, this branch offers no button at all.
                if (s.restored && !s.modelReady) {
                    p.secondaryLabel = QStringLiteral("Continue while it downloads");
                    p.secondary = [w] { w->continueFromModel(); };
                }
            }
        }
        // This has to follow the show methods, which may just have put a new error line in place
        // of the old one. A download error counts only once the pull has started; while choosing,
        // s.error is shown, so an old modelError doesn't turn up there.
        if (m_error)
            m_error->setText(s.modelError && s.pullStarted ? s.modelError : s.error);
        return p;
    }

    // Takes the first wording that fits: a restored Mac, then a detected machine, then a general
    // line. After a restore with the old model "X" the text begins "Your old Mac ran X. Pick the
    // model for this Mac"; without an old model that first sentence is dropped.
    static QString choosingText(const WizardState& s)
    {
        if (s.restored)
            return (s.oldMacModel.isEmpty()
                        ? QString()
                        : QStringLiteral("Your old Mac ran ") + s.oldMacModel + QStringLiteral(". ")) +
                   QStringLiteral("Pick the model for this Mac; we highlighted the one that fits it best. "
                                  "Everything else came over already. You can change this any time.");
        // A missing or non-string machine becomes empty text, and trimming makes a name of blanks
        // count as empty too, so the sentence can't read "Detected" followed by nothing.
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
        // Tiers "small" and "large" give "choose|small|large", and no tiers give "choose". Neither
        // can equal the "running" or "failed" of showDownloading, so a change of phase always
        // brings new content.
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
            // Without a recommendation this is empty, and no tier with a name of its own gets the
            // mark.
            const QString recommended =
                textIfString(member(s.hardware, "recommended_tier")).value_or(QString());
            SetupWizard* w = &wizard();
            for (const OruModelTier& tier : tiers) {
                // The click handler takes its own copy of the tier's id, because `tiers` is a
                // local of panel() and is gone by the time of a click. It only records the choice
                // and asks for a rebuild; the loop at the end of this method moves the mark.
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
            // The error line lives inside the content and goes away with it. It is made empty
            // here, and panel() sets its text afterwards.
            m_error = new StepErrorLine(std::nullopt, m_content);
            column->addWidget(m_error);
            // A widget made under a parent that is already on screen starts out hidden, so new
            // content is shown explicitly.
            m_content->show();
        }
        // Runs on each call, also when nothing was made again, so a click changes the marks on the
        // existing choices and leaves the widgets themselves, and any keyboard focus on them,
        // alone.
        for (TierChoice* choice : m_choices)
            choice->setSelected(choice->tier().tier == s.selectedTier);
    }

    void showDownloading(WizardState& s)
    {
        // A retry that clears modelError turns "failed" back into "running", which makes a fresh
        // progress display and pairing panel. Progress reports in between leave the key alone and
        // only update the widgets below.
        const QString key = s.modelError ? QStringLiteral("failed") : QStringLiteral("running");
        if (key != m_key) {
            m_key = key;
            replaceContent();
            m_choices.clear();
            auto* column = new QVBoxLayout(m_content);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            // After a failure the content is just the error line: there is no progress to show and
            // no code to scan.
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
        // Neither pointer is cleared by hand. Once the old content is deleted, QPointer turns null
        // and these updates stop; until then they go to widgets that are already hidden.
        if (m_progress)
            m_progress->set(s.pullStatus, s.modelReady, tierName(s, s.selectedTier));
        if (m_pair) {
            const PairingSession* session = wizard().pairing();
            // The code is worth showing only while the download keeps the user waiting and the
            // session has a pairing to show. set() is called only in that case, so it gets a
            // session that is not null.
            const bool shows = !s.modelReady && session && session->pairing();
            m_pair->setVisible(shows);
            if (shows)
                m_pair->set(session, wizard().backend().clock());
        }
    }

    // Puts an empty widget in place of the current content. The old one is hidden at once but
    // deleted only when control is back in the event loop, because a rebuild can start from a
    // click on a TierChoice inside it, whose handler must be able to return to a live object.
    // Callers fill the new widget and then show it.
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
    // Names what m_content was built for. It starts empty, which no phase uses as its key, so the
    // first call to panel() always builds.
    QString m_key;
    // Plain pointers to children of m_content, so they must be cleared whenever the content is
    // replaced; the selection loop would otherwise reach deleted widgets.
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
        // The widgets of this step are made once and kept; panel() only changes their text and
        // whether they are visible.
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

    // Refreshes the pairing panel, the waiting row and the error line from the current state, then
    // words the step for a phone that is connected or one still to come. The session may be null,
    // which counts as not paired.
    Panel panel() override
    {
        WizardState& s = wizard().state();
        SetupWizard* w = &wizard();
        const PairingSession* session = wizard().pairing();
        const bool paired = session && session->isPaired();
        m_pair->set(session, wizard().backend().clock());
        // The spinner turns only while there is something to wait for: it is hidden without a
        // session, without a pairing in progress and once the phone is connected.
        m_waiting->setVisible(!paired && session && session->pairing());
        m_error->setText(s.error);
        Panel p;
        p.title = QStringLiteral("Connect your phone");
        p.busy = s.busy;
        if (paired) {
            p.text =
                QStringLiteral("Now finish setup in the Oru app on your phone. This screen continues on its "
                               "own when your family is set up.");
            // A connected phone gets a primary action and no way to skip; before that there is
            // only the skip, since finishing waits on the phone.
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

// --- restore -----------------------------------------------------------------------------------------------

QPushButton* textButton(const QString& label, QWidget* parent)
{
    // The accessible name is copied from the label now and doesn't follow later changes of the
    // text. Whoever renames the button, as RestoreStep does with m_found, has to set both.
    auto* button = new QPushButton(label, parent);
    button->setProperty("oruKind", QStringLiteral("text"));
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The card a backup file is dropped on or clicked to choose one. Only local files count: a dropped web
// address is no file.
class BackupDropTarget final : public Press {
public:
    // The card and `choose` go to Press, which handles activation; this class adds the drag and
    // drop. `dragging` and `dropped` are called without a check, so both must hold a function:
    // calling an empty std::function throws.
    BackupDropTarget(TintedCard* card, std::function<void()> choose, std::function<void(bool)> dragging,
                     std::function<void(QString)> dropped, QWidget* parent)
        : Press(card, std::move(choose),
                QStringLiteral("Backup file. Drop a .obx file here or activate to choose one."), parent),
          m_dragging(std::move(dragging)), m_dropped(std::move(dropped))
    {
        setAcceptDrops(true);
    }

    // The first local file among the dropped addresses.
    static std::optional<QString> firstFile(const QMimeData* data)
    {
        if (!data)
            return std::nullopt;
        for (const QUrl& url : data->urls())
            if (url.isLocalFile() && !url.toLocalFile().isEmpty())
                return url.toLocalFile();
        return std::nullopt;
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (!event->mimeData()->hasUrls())
            return;
        // Qt sends the later leave and drop events only to a widget that accepted the enter. Any
        // address is accepted at this point; whether one of them is a local file is decided at the
        // drop.
        event->acceptProposedAction();
        m_dragging(true);
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { m_dragging(false); }
    void dropEvent(QDropEvent* event) override
    {
        // Qt sends no leave event after a drop, so the highlight is taken off here, and before the
        // early return, or it would stay on after a drop without a usable file.
        m_dragging(false);
        const std::optional<QString> path = firstFile(event->mimeData());
        if (!path)
            return;
        event->acceptProposedAction();
        m_dropped(*path);
    }

private:
    std::function<void(bool)> m_dragging;
    std::function<void(QString)> m_dropped;
};

class RestoreStep final : public StepView {
public:
    // Builds all widgets once and wires them to the wizard; what depends on state is left blank
    // for panel() to fill. The file can come in by the Choose button, by activating the card, by a
    // drop or by the button for a found backup. The first two run chooseBackupFile(), the others
    // adoptBackupFile().
    explicit RestoreStep(SetupWizard& wizard) : StepView(wizard)
    {
        const Look look(glassFormTheme(&wizard).dark);
        SetupWizard* w = &wizard;
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);

        m_card = new TintedCard(CardTint::plain, 14);
        auto* row = new QHBoxLayout(m_card);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(12);
        // The box has a fixed size, so exchanging the icon inside it in panel() doesn't shift the
        // words beside it.
        m_iconBox = new QWidget(m_card);
        m_iconBox->setFixedSize(28, 28);
        new QVBoxLayout(m_iconBox);
        m_iconBox->layout()->setContentsMargins(0, 0, 0, 0);
        row->addWidget(m_iconBox, 0, Qt::AlignVCenter);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        m_line = new OruText(QString(), look.ui(13.5, {.role = ColorRole::Text, .weight = 600}), m_card);
        m_fileName = new OruText(QString(), look.ui(12, {.role = ColorRole::Sub}), m_card);
        // Beside the taller button the words sit in the middle of the row.
        lines->addStretch(1);
        lines->addWidget(m_line);
        lines->addWidget(m_fileName);
        lines->addStretch(1);
        row->addLayout(lines, 1);
        m_choose = new QPushButton(m_card);
        m_choose->setProperty("oruKind", QStringLiteral("outlined"));
        m_choose->setCursor(Qt::PointingHandCursor);
        connect(m_choose, &QPushButton::clicked, this, [w] { w->runAction(w->chooseBackupFile()); });
        row->addWidget(m_choose, 0, Qt::AlignVCenter);
        m_drop = new BackupDropTarget(
            m_card, [w] { w->runAction(w->chooseBackupFile()); }, [w](bool on) { w->setDragging(on); },
            [w](QString path) { w->runAction(w->adoptBackupFile(std::move(path))); }, this);
        column->addWidget(m_drop);

        column->addWidget(
            new OruText(QStringLiteral("Oru looks in Downloads, the Desktop and any connected "
                                       "drives for a backup file. macOS may ask you to allow that."),
                        look.ui(12, {.role = ColorRole::Sub, .height = 1.4}), this));
        // Starts without words: the text and the spoken name depend on the find, and panel() sets
        // both before it shows the button.
        m_found = textButton(QString(), this);
        m_found->setIcon(QIcon(QPixmap::fromImage(
            renderIcon(OruIcons::history(), 16, look.color(ColorRole::Link), devicePixelRatioF()))));
        connect(m_found, &QPushButton::clicked, this, [w] {
            // The find is read at the click and not when the button was made, so the path is that
            // of the current find. The check is needed because the find may be gone by then, and
            // an empty optional must not be dereferenced.
            if (w->state().foundBackup)
                w->runAction(w->adoptBackupFile(w->state().foundBackup->path));
        });
        column->addWidget(m_found, 0, Qt::AlignLeft);

        column->addSpacing(4);
        column->addWidget(new OruText(QStringLiteral("Your Oru password"),
                                      look.ui(13, {.role = ColorRole::Sub, .weight = 600}), this));
        m_password = secretField(this);
        m_password->setAccessibleName(QStringLiteral("Your Oru password"));
        // Filled before textChanged is connected, so restoring an earlier entry doesn't count as
        // typing. A view made anew thus starts with the password already in the wizard's state.
        m_password->setText(wizard.state().passphraseField);
        column->addWidget(m_password);
        column->addWidget(
            new OruText(QStringLiteral("The same password you use to log in to Oru. It unlocks the backup."),
                        look.ui(12, {.role = ColorRole::Sub}), this));
        // Each edit goes straight into the wizard's state, which is the copy that outlives this
        // view and the one panel() compares the field with.
        connect(m_password, &QLineEdit::textChanged, this,
                [w](const QString& t) { w->state().passphraseField = t; });
        connect(m_password, &QLineEdit::returnPressed, this, [w] { w->runAction(w->restore()); });
        m_error = new StepErrorLine(std::nullopt, this);
        column->addWidget(m_error);
    }

    // Brings the card, the offer of a found backup, the password field and the error line in step
    // with the wizard's state, then returns the fixed words and the two actions.
    Panel panel() override
    {
        WizardState& s = wizard().state();
        SetupWizard* w = &wizard();
        const Look look(glassFormTheme(this).dark);
        // Both are needed: a path without a header still counts as nothing chosen, and the code
        // below reads the two optionals only when this is true.
        const bool chosen = s.backupFile && s.backupHeader;
        const Clock& clock = w->backend().clock();
        // The icon is made again only when `chosen` flips. m_iconChosen starts at -1, which is
        // neither 0 nor 1, so the first call always makes one; deleting the null pointer at that
        // point does nothing.
        if (m_iconChosen != int(chosen)) {
            m_iconChosen = int(chosen);
            delete m_icon.data();
            m_icon = chosen ? new OruIcon(OruIcons::check(), 24, ColorRole::Ok, m_iconBox)
                            : new OruIcon(OruIcons::upload(), 24, ColorRole::Sub, m_iconBox);
            m_iconBox->layout()->addWidget(m_icon);
        }
        m_line->setText(chosen ? QStringLiteral("Backup from ") +
                                     ObxHeader::describe(s.backupHeader->createdAt, clock)
                               : QStringLiteral("Drop your backup file here, or click to choose it"));
        m_fileName->setText(chosen ? fileNameOf(*s.backupFile) : QString());
        m_fileName->setVisible(chosen);
        const QString chooseLabel = chosen ? QStringLiteral("Change") : QStringLiteral("Choose a file");
        m_choose->setText(chooseLabel);
        m_choose->setAccessibleName(chooseLabel);
        m_card->setTint(s.dragging ? CardTint::secondary : CardTint::plain);
        m_card->setEmphasis(s.dragging);

        // A find that is already the chosen file is not offered again. With no file chosen the
        // comparison is with an empty path, so a find with a path is offered.
        const bool offerFound = s.foundBackup && s.foundBackup->path != s.backupFile.value_or(QString());
        if (offerFound) {
            const FoundBackup& found = *s.foundBackup;
            // Uses the header's date when there is one and the file's modification time otherwise,
            // the same rule by which pickNewestBackup ranks the finds, so the date shown is the
            // one that decided the choice.
            const std::optional<QDateTime> when = found.header && found.header->createdAt
                                                      ? found.header->createdAt
                                                      : std::optional(found.modified);
            const QString lead = QStringLiteral("Use the backup from ") + ObxHeader::describe(when, clock) +
                                 QStringLiteral(" (");
            // The file's name keeps to itself on screen; the name read out has no direction controls at all.
            m_found->setText(lead + isolated(found.fileName()) + QLatin1Char(')'));
            m_found->setAccessibleName(lead + withoutDirectionControls(found.fileName()) + QLatin1Char(')'));
        }
        m_found->setVisible(offerFound);
        // Setting the text moves the cursor to the end and drops the undo history, so it is done
        // only when the state was changed from elsewhere. While the user types, the two already
        // agree through textChanged.
        if (m_password->text() != s.passphraseField)
            m_password->setText(s.passphraseField);
        m_error->setText(s.error);

        Panel p;
        p.title = QStringLiteral("Restore from your old Mac");
        p.text =
            QStringLiteral("On your old Mac, Oru Server saved an encrypted backup file (it ends in .obx). "
                           "Pick that file here. For the freshest copy, save a backup on your old Mac right "
                           "before restoring here: anything saved there after the backup was made does not "
                           "move.");
        p.primaryLabel = QStringLiteral("Restore");
        // Return in the password field starts the same action. Neither way looks at whether a file
        // was chosen or a password typed; that is left to restore().
        p.primary = [w] { w->runAction(w->restore()); };
        p.secondaryLabel = QStringLiteral("Back");
        p.secondary = [w] { w->go(Step::welcome); };
        return p;
    }

private:
    static QString fileNameOf(const QString& path)
    {
        // Without a slash lastIndexOf() gives -1, so the cut starts at 0 and the whole text is the
        // name; "/tmp/a.obx" gives "a.obx".
        return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    }

    TintedCard* m_card;
    QWidget* m_iconBox;
    QPointer<OruIcon> m_icon;
    // -1 before the first icon, then 0 or 1 for the value of `chosen` that the current icon shows.
    int m_iconChosen = -1;
    OruText* m_line;
    OruText* m_fileName;
    QPushButton* m_choose;
    BackupDropTarget* m_drop;
    QPushButton* m_found;
    QLineEdit* m_password;
    StepErrorLine* m_error;
};

class RestoringStep final : public StepView {
public:
    explicit RestoringStep(SetupWizard& wizard) : StepView(wizard)
    {
        const Look look(glassFormTheme(&wizard).dark);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 4, 0, 0);
        column->setSpacing(10);
        auto* bar = new QProgressBar(this);
        // An equal minimum and maximum of 0 make Qt show a busy bar without a percentage, since
        // this step has no progress figure to report.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        bar->setAccessibleName(QStringLiteral("Restoring"));
        bar->setStyleSheet(
            QStringLiteral("QProgressBar { max-height: 6px; min-height: 6px; border-radius: 3px; }"
                           "QProgressBar::chunk { border-radius: 3px; }"));
        column->addWidget(bar);
        column->addWidget(new OruText(QStringLiteral("Keep this window open. Nothing leaves this Mac."),
                                      look.ui(12, {.role = ColorRole::Sub}), this));
    }

    // Reads no state and sets no action, so this step offers no button for leaving while the
    // restore runs.
    Panel panel() override
    {
        Panel p;
        p.title = QStringLiteral("Restoring");
        p.text = QStringLiteral("Restoring your backup. This can take a few minutes for large backups.");
        return p;
    }
};

// --- restored sign-in --------------------------------------------------------------------------------------

class LoginStep final : public StepView {
public:
    // Builds the fixed frame: an empty holder for the accounts, the password field and the error
    // line. The holder is filled by panel(), because the list of accounts can arrive or change
    // later.
    explicit LoginStep(SetupWizard& wizard) : StepView(wizard)
    {
        const Look look(glassFormTheme(&wizard).dark);
        SetupWizard* w = &wizard;
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        m_accounts = new QWidget(this);
        new QVBoxLayout(m_accounts);
        m_accounts->layout()->setContentsMargins(0, 0, 0, 0);
        column->addWidget(m_accounts);
        column->addSpacing(4);
        column->addWidget(new OruText(QStringLiteral("Password"),
                                      look.ui(13, {.role = ColorRole::Sub, .weight = 600}), this));
        m_password = secretField(this);
        m_password->setAccessibleName(QStringLiteral("Password"));
        m_password->setText(wizard.state().loginPasswordField);
        column->addWidget(m_password);
        connect(m_password, &QLineEdit::textChanged, this,
                [w](const QString& t) { w->state().loginPasswordField = t; });
        connect(m_password, &QLineEdit::returnPressed, this, [w] { w->runAction(w->restoredLogin()); });
        m_error = new StepErrorLine(std::nullopt, this);
        column->addWidget(m_error);
        // Queued, so the focus is asked for only after the constructor has returned and the event
        // loop runs again. If the field is deleted before that, Qt drops the call.
        QMetaObject::invokeMethod(m_password, qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);
    }

    // Makes the account area anew when the list of accounts changed, then updates selection,
    // password and error in place.
    Panel panel() override
    {
        WizardState& s = wizard().state();
        SetupWizard* w = &wizard();
        // An empty list gets a key of its own because m_key starts out empty: otherwise the first
        // call without accounts would find nothing changed and never build the notice and its
        // retry button. Two users with ids "a" and "b" give "a|b|".
        QString key = s.loginUsers.isEmpty() ? QStringLiteral("none") : QString();
        for (const LoginUser& user : s.loginUsers)
            key += user.id + QLatin1Char('|');
        if (key != m_key) {
            m_key = key;
            delete m_content.data();
            // The chips and the retry button are children of the content just deleted and are held
            // by plain pointers, so both are reset before the code below uses them again.
            m_chips.clear();
            m_retry = nullptr;
            m_content = new QWidget(m_accounts);
            m_accounts->layout()->addWidget(m_content);
            if (s.loginUsers.isEmpty()) {
                const Look look(glassFormTheme(this).dark);
                auto* row = new QVBoxLayout(m_content);
                row->setContentsMargins(0, 0, 0, 0);
                row->addWidget(new OruText(QStringLiteral("Couldn't load the accounts on this server yet."),
                                           look.ui(13, {.role = ColorRole::Sub}), m_content));
                m_retry = textButton(QStringLiteral("Try again"), m_content);
                connect(m_retry, &QPushButton::clicked, this, [w] { w->runAction(w->retryLoginUsers()); });
                row->addWidget(m_retry, 0, Qt::AlignLeft);
            } else {
                auto* flow = new FlowLayout(m_content, 8);
                for (const LoginUser& user : s.loginUsers) {
                    auto* chip = new AccountChip(
                        user, false,
                        [w, user] {
                            // Stores a copy of the user, as the list may be replaced later. The
                            // old message is cleared with it, since it belonged to the login tried
                            // before.
                            w->state().selectedUser = user;
                            w->state().error.reset();
                            w->rebuild();
                        },
                        m_content);
                    flow->addWidget(chip);
                    m_chips.push_back(chip);
                }
            }
            m_content->show();
        }
        // Compared by id, so a chip stays marked when its user's other details differ. With nobody
        // selected no chip is marked.
        for (AccountChip* chip : m_chips)
            chip->setSelected(s.selectedUser && s.selectedUser->id == chip->user().id);
        if (m_retry)
            m_retry->setEnabled(!s.busy);
        // As in RestoreStep, the field is written only when it differs, so typing doesn't lose its
        // cursor position.
        if (m_password->text() != s.loginPasswordField)
            m_password->setText(s.loginPasswordField);
        m_error->setText(s.error);
        // What went wrong is read with the field it concerns, as a screen reader reaches it.
        m_password->setAccessibleDescription(s.error.value_or(QString()));

        Panel p;
        p.title = QStringLiteral("Log in");
        p.text =
            QStringLiteral("Your household is back on this Mac. Log in with the same password as always.");
        p.primaryLabel = QStringLiteral("Log in");
        p.primary = [w] { w->runAction(w->restoredLogin()); };
        p.busy = s.busy;
        return p;
    }

private:
    QWidget* m_accounts;
    QPointer<QWidget> m_content;
    QString m_key;
    std::vector<AccountChip*> m_chips;
    // Null whenever accounts are listed; only the notice for an empty list has this button.
    QPushButton* m_retry = nullptr;
    QLineEdit* m_password;
    StepErrorLine* m_error;
};

// --- moved -------------------------------------------------------------------------------------------------

class MovedStep final : public StepView {
public:
    explicit MovedStep(SetupWizard& wizard) : StepView(wizard), m_body(this) {}

    // Shows what was restored and what is known about the old Mac. The check of the old Mac can
    // still be running at first, so the last row changes from a spinner to its outcome.
    Panel panel() override
    {
        WizardState& s = wizard().state();
        SetupWizard* w = &wizard();
        const QString line = oldMacLine(s.lastStanddown);
        const bool oldDown = oldMacStoodDown(s.lastStanddown);
        // The key is made of each value from the state that the lambda below reads, so something
        // new shown there belongs in the key too. With the check done, the old Mac down and no
        // error it reads "0|", the line, then "|1|".
        const QString key = QStringLiteral("%1|%2|%3|%4")
                                .arg(s.checkingOldMac)
                                .arg(line)
                                .arg(oldDown)
                                .arg(s.error.value_or(QString()));
        // The lambda borrows the locals of this call by reference, so it can run only while show()
        // does and must not be kept.
        m_body.show(key, [&](QVBoxLayout* column, QWidget* content) {
            column->setSpacing(12);
            column->addWidget(new DoneRow(
                OruIcons::check(), true,
                QStringLiteral("Your memories, conversations and settings are restored"), content));
            column->addWidget(new DoneRow(
                OruIcons::check(), true,
                QStringLiteral(
                    "Your phones and connected families reconnect on their own. Nothing to pair again."),
                content));
            if (s.checkingOldMac) {
                const Look look(glassFormTheme(content).dark);
                auto* row = new QHBoxLayout;
                row->setSpacing(8);
                auto* spinner = new OruSpinner(std::nullopt, content);
                spinner->setFixedSize(18, 18);
                row->addWidget(spinner);
                row->addWidget(
                    new OruText(QStringLiteral("Checking whether your old Mac is still running Oru..."),
                                look.ui(13, {.role = ColorRole::Sub}), content),
                    1);
                column->addLayout(row);
            } else {
                // A tick appears only when the old Mac has stood down; any other outcome gets the
                // information icon with the same line of text.
                column->addWidget(
                    new DoneRow(oldDown ? OruIcons::check() : OruIcons::info(), oldDown, line, content));
            }
            if (s.error)
                column->addWidget(new StepErrorLine(s.error, content));
        });
        Panel p;
        p.title = QStringLiteral("Everything is back");
        p.text = QStringLiteral("Oru now runs on this Mac.");
        // The label changes when this Mac itself has stood down, but the action behind it is
        // finishRestore() in both cases.
        p.primaryLabel = thisMacStoodDown(s.lastStanddown) ? QStringLiteral("Continue")
                                                           : QStringLiteral("Open Oru Server");
        // While the old Mac is being checked the label stands without an action, so the step can't
        // be finished before the outcome is known.
        if (!s.checkingOldMac)
            p.primary = [w] { w->runAction(w->finishRestore()); };
        p.busy = s.busy;
        return p;
    }

private:
    RemadeBody m_body;
};

} // namespace

// Makes the view that belongs to a step. Each call makes a new one, and its first content comes
// from panel(), which has to run before the view shows anything that depends on state.
StepView* makeLaterStepView(Step step, SetupWizard& wizard)
{
    if (step == Step::model)
        return new ModelStep(wizard);
    if (step == Step::phone)
        return new PhoneStep(wizard);
    switch (step) {
    case Step::restore:
        return new RestoreStep(wizard);
    case Step::restoring:
        return new RestoringStep(wizard);
    case Step::login:
        return new LoginStep(wizard);
    // Any step not named above ends up here, not just the moved one: Step::welcome would get a
    // MovedStep too. A new later step therefore needs its own case, or it silently shows the wrong
    // view.
    default:
        return new MovedStep(wizard);
    }
}

} // namespace oru
