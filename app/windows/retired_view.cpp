/*
 * Shows that this server has stood down and lets a person make it active again with a password.
 * The view keeps the date, the busy flag and the error as members; load() and takeOver() change
 * them, and refresh() carries them into the widgets. takeOver() gets the password from
 * askTakeOverPassword(), which opens TakeOverDialog in a modal and waits for its result, and then
 * passes it to DesktopState::reactivate().
 */
#include "retired_view.h"

#include "app/client/iso_date.h"
#include "app/core/desktop_state.h"
#include "app/setup/backup_header.h"
#include "app/shell/controls/soft_button.h"
#include "app/shell/glass/glass_modal.h"
#include "app/shell/layout/opacity.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "app/windows/main_blocks.h"
#include "app/windows/main_texts.h"
#include "engine/clock.h"
#include "engine/detach.h"
#include "engine/lifetime.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace oru {

namespace {
const QString kTakeOverLabel = QStringLiteral("Make this Mac the active server again\u2026");
const QString kTakingOverLabel = QStringLiteral("Taking over\u2026");

// Paints the filled background of the take-over button. A corner radius of half the height gives
// round ends at any size, and the colour is looked up at each paint, so a repaint picks up the
// current look.
class DangerPill : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Look::of(this).danger());
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};
} // namespace

// `when` brings its own leading space and may be empty: " on 3 May" gives "It moved on 3 May. Oru
// Server…", and an empty string gives "It moved. Oru Server…".
QString RetiredView::explanation(const QString& when)
{
    return QStringLiteral("It moved") + when +
           QStringLiteral(
               ". Oru Server on this Mac has stood down: your phones and connected families use the new "
               "Mac now. Everything saved here is still on this Mac, untouched, in case you ever need "
               "it.");
}

RetiredView::RetiredView(DesktopState& state, const Clock& clock, QWidget* parent)
    : QWidget(parent), m_state(state), m_clock(clock)
{
    setAccessibleName(QStringLiteral("Your family\u2019s Oru moved to a new Mac"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kViewMargins);
    auto* group = new QWidget;
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(16);
    m_hero = new Hero(QStringLiteral("Your family\u2019s Oru moved to a new Mac"), explanation(QString()));
    groupLayout->addWidget(m_hero);
    m_errorLine = new WindowErrorLine(false);
    groupLayout->addWidget(m_errorLine);
    m_button = new SoftButton({.label = kTakeOverLabel, .height = 30});
    m_button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    groupLayout->addWidget(m_button, 0, Qt::AlignHCenter);
    placeAThirdDown(this, group);
    // The button was built without an action and gets it here. Loading comes last because it ends
    // in refresh(), which needs all three widgets; until the date arrives the text simply leaves
    // it out.
    refresh();
    detachFor(this, load(), "shell");
}

QString RetiredView::subtitle() const
{
    return explanation(m_when);
}

void RetiredView::refresh()
{
    m_hero->setSubtitle(explanation(m_when));
    m_errorLine->setError(m_error);
    m_button->setText(m_busy ? kTakingOverLabel : kTakeOverLabel);
    m_button->setBusy(m_busy);
    // While busy the button gets an empty function, so a tap cannot start a second take-over.
    m_button->setAction(m_busy ? std::function<void()>() : [this] { detachFor(this, takeOver(), "shell"); });
    // Busy keeps full opacity although there is no action.
    if (m_busy)
        setWidgetOpacity(m_button, 1.0);
}

// Adds the date of the move to the subtitle. A missing, non-string or unreadable "retired_at"
// leaves m_when empty, and the page keeps its wording without a date.
QCoro::Task<> RetiredView::load()
{
    auto reading = awaitFor(this, m_state.client().migrationStatus());
    auto status = co_await std::move(reading);
    if (!status)
        co_return;
    const auto at = textIfString(member(*status, "retired_at"));
    if (!at)
        co_return;
    const auto when = parseIsoDateTime(*at, m_clock.timeZone());
    if (!when)
        co_return;
    // The leading " on " is what explanation() expects, since it puts this text straight after "It
    // moved".
    m_when = QStringLiteral(" on ") + ObxHeader::describe(when, m_clock);
    refresh();
}

QCoro::Task<> RetiredView::takeOver()
{
    if (m_busy)
        co_return;
    // Two optionals are nested here: the outer one comes from awaitFor, the inner one is empty
    // when the dialog was cancelled. Either way, as with an empty password, nothing has changed
    // yet and the view stays as it was.
    auto asking = awaitFor(this, askTakeOverPassword(this));
    auto password = co_await std::move(asking);
    if (!password || !*password || (*password)->isEmpty())
        co_return;
    // Busy starts only once there is a password, so cancelling the dialog never touches the button
    // or an error already shown.
    m_busy = true;
    m_error.reset();
    refresh();
    std::optional<QString> answer;
    try {
        auto reactivating = awaitFor(this, m_state.reactivate(**password));
        auto result = co_await std::move(reactivating);
        // Without a result the coroutine ends before it touches another member.
        if (!result)
            co_return;
        answer = *result;
    } catch (const std::exception& e) {
        // The details go to the log only; the person sees the general text to try again.
        qWarning("shell: take-over failed: %s", e.what());
        answer = kTryAgainText;
    }
    m_busy = false;
    // An empty answer clears the error line, and a text is shown as the error.
    m_error = answer;
    refresh();
}

TakeOverDialog::TakeOverDialog(QWidget* parent)
    : FormDialogCard(QStringLiteral("Make this Mac the active server again?"), 0, parent)
{
    // Two paragraphs with an empty line between them.
    const TextStyle explain = Look(false).ui(12.5, {.role = ColorRole::Sub, .height = 1.45});
    auto* paragraphs = new QVBoxLayout;
    // A line of this text is about 12.5 × 1.45 = 18 high, so a spacing of 18 looks like one empty
    // line.
    paragraphs->setSpacing(18);
    paragraphs->addWidget(
        new OruText(QStringLiteral("Your other Mac is the active server now. Only continue if that "
                                   "Mac is gone, or you want this one to take over. When the two "
                                   "next meet, the other Mac stands down."),
                    explain));
    paragraphs->addWidget(
        new OruText(QStringLiteral("Anything saved on the other Mac since the move stays there."), explain));
    content()->addLayout(paragraphs);
    // The callbacks lead to refresh(), which uses m_takeOver. That button is created further down,
    // so the field's text must not be changed before then.
    m_field = new PasswordField([this] { go(); }, [this](const QString&) { refresh(); });
    content()->addWidget(m_field);

    auto* cancel = new SoftButton({.label = QStringLiteral("Cancel"),
                                   .onTap =
                                       [this] {
                                           if (m_modal)
                                               m_modal->dismiss();
                                       },
                                   .height = 30});
    cancel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    actions()->addWidget(cancel);
    auto* pill = new DangerPill;
    auto* pillLayout = new QHBoxLayout(pill);
    pillLayout->setContentsMargins(14, 0, 14, 0);
    auto* label = new OruText(QStringLiteral("Take over on this Mac"),
                              Look(false).ui(12.5, {.color = Qt::white, .weight = 600}));
    label->setWrap(false);
    label->setAlignment(Qt::AlignCenter);
    // Press below gets the same words, so the label is hidden from screen readers to keep them
    // from being read twice.
    label->setAccessibleHidden(true);
    pillLayout->addWidget(label, 0, Qt::AlignVCenter);
    // The action is left empty here; refresh() sets it according to the typed text.
    m_takeOver = new Press(pill, {}, QStringLiteral("Take over on this Mac"));
    m_takeOver->setFixedHeight(30);
    m_takeOver->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    actions()->addWidget(m_takeOver);
    refresh();
}

// Runs on each change of the password: with an empty field the button has no action and is drawn
// at half opacity.
void TakeOverDialog::refresh()
{
    const bool typed = !m_field->text().isEmpty();
    m_takeOver->setOnTap(typed ? std::function<void()>([this] { go(); }) : std::function<void()>());
    setWidgetOpacity(m_takeOver, typed ? 1.0 : 0.5);
}

// Closes the modal with the typed password as its result. The checks are needed here too, because
// the field calls this directly, past the button's own state, and m_modal is null until setModal()
// has run.
void TakeOverDialog::go()
{
    if (m_field->text().isEmpty() || !m_modal)
        return;
    m_modal->close(Value(toStd(m_field->text())));
}

QCoro::Task<std::optional<QString>> askTakeOverPassword(QWidget* context)
{
    // No widget to open over gives the same answer as a cancelled dialog.
    if (!context)
        co_return std::nullopt;
    auto* dialog = new TakeOverDialog;
    GlassModal* modal = GlassModal::open(context, dialog, true);
    // The dialog must exist before the modal can be opened, so it learns of the modal only now.
    // Without this call neither Cancel nor the take-over button would close anything.
    dialog->setModal(modal);
    QCoro::Task<Value> answer = modal->result();
    const Value value = co_await std::move(answer);
    // Only go() closes with a string; a result that is not a string becomes an empty optional,
    // which callers read as cancelled.
    co_return textIfString(value);
}

} // namespace oru
