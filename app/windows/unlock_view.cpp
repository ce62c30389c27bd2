/*
 * Shows who is signed in and takes the password to unlock the dashboard. Typing, a change in the
 * desktop state and each step of an attempt all lead to one refresh, which sets title, pill,
 * buttons and error from the shared state, the field's text, the busy flag and the last error. An
 * attempt sets the busy flag first and clears it once an answer or an exception arrives.
 */
#include "unlock_view.h"

#include "app/core/desktop_state.h"
#include "app/shell/cards/account_chip.h"
#include "app/shell/controls/avatar.h"
#include "app/windows/main_blocks.h"
#include "app/windows/main_texts.h"
#include "engine/detach.h"
#include "engine/lifetime.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace oru {

namespace {
QString userText(const std::optional<Value>& user, const char* key)
{
    if (!user)
        return {};
    return textIfString(member(*user, key)).value_or(QString());
}

QString firstWord(const QString& name)
{
    // Trimming first keeps a leading space from yielding an empty word: "  Ana Maria " gives
    // "Ana". Only a plain space splits, not a tab.
    const QString trimmed = name.trimmed();
    const qsizetype space = trimmed.indexOf(u' ');
    return space < 0 ? trimmed : trimmed.left(space);
}
} // namespace

QString UnlockView::greeting(const QString& name)
{
    const QString first = firstWord(name);
    return first.isEmpty() ? QStringLiteral("Welcome back") : QStringLiteral("Welcome back, ") + first;
}

UnlockView::UnlockView(DesktopState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setAccessibleName(QStringLiteral("Unlock"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kViewMargins);
    column->setSpacing(0);
    m_hero =
        new Hero(QString(), QStringLiteral("Enter your password to manage this server. Oru keeps running in "
                                           "the background."));
    column->addWidget(m_hero);
    column->addSpacing(20);
    m_pillRow = new QWidget;
    auto* pillLayout = new QHBoxLayout(m_pillRow);
    pillLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_pillRow);
    column->addSpacing(18);
    m_field = new PasswordField([this] { detachFor(this, submit(), "shell"); },
                                [this](const QString&) { refresh(); });
    column->addWidget(m_field);
    column->addSpacing(10);
    m_errorLine = new WindowErrorLine(true);
    column->addWidget(m_errorLine);
    column->addSpacing(10);
    m_unlock = new WideButton(QStringLiteral("Unlock"));
    column->addWidget(m_unlock);
    column->addSpacing(14);
    m_signOut = new TextLink(QStringLiteral("Sign out"));
    column->addWidget(m_signOut, 0, Qt::AlignHCenter);
    column->addStretch(1);
    column->addWidget(new StillRunning);

    // Connected after all widgets exist, because refresh uses every one of them.
    connect(&m_state, &DesktopState::changed, this, &UnlockView::refresh);
    refresh();
}

void UnlockView::refresh()
{
    const QString name = userText(m_state.user(), "name").trimmed();
    const QString id = userText(m_state.user(), "id");
    m_hero->setTitle(greeting(name));

    std::optional<QString> avatar;
    for (const LoginUser& user : m_state.loginUsers())
        if (user.id == id)
            avatar = user.loginAvatar; // the last match wins
    // The line break separates name from avatar. It also makes the key differ from the initially
    // empty m_pillKey, so the first refresh builds a pill even without a name.
    const QString key = name + u'\n' + avatar.value_or(QString());
    // The pill is replaced only when name or avatar changed, not on each typed character.
    if (key != m_pillKey) {
        m_pillKey = key;
        auto* layout = static_cast<QHBoxLayout*>(m_pillRow->layout());
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* w = item->widget())
                w->deleteLater();
            delete item;
        }
        layout->addStretch();
        layout->addWidget(new UserPill(name, firstWord(name), avatar));
        layout->addStretch();
    }

    // An empty field leaves the button without an action. Spaces count as typed, since the text
    // isn't trimmed.
    const bool typed = !m_field->text().isEmpty();
    m_unlock->setBusy(m_busy);
    m_unlock->setAction(typed ? std::function<void()>([this] { detachFor(this, submit(), "shell"); })
                              : std::function<void()>());
    m_signOut->setOnTap(m_busy ? std::function<void()>()
                               : [this] { detachFor(this, m_state.signOut(), "shell"); });
    m_errorLine->setError(m_error);
}

QCoro::Task<> UnlockView::submit()
{
    // The password field can call this directly, so the empty and busy cases are tested here as
    // well as through the button.
    if (m_field->text().isEmpty() || m_busy)
        co_return;
    const QString password = m_field->text();
    m_busy = true;
    m_error.reset();
    refresh();
    std::optional<QString> answer;
    try {
        auto unlocking = awaitFor(this, m_state.unlock(password));
        auto result = co_await std::move(unlocking);
        // The outer optional is empty if no result came; the inner one is empty when unlocking
        // succeeded and otherwise holds the error text.
        if (!result)
            co_return;
        answer = *result;
    } catch (const std::exception& e) {
        qWarning("shell: unlock failed: %s", e.what());
        answer = kTryAgainText;
    }
    m_busy = false;
    m_error = answer;
    // Only a failed attempt empties the field, so the password has to be typed afresh.
    if (answer)
        m_field->clear();
    refresh();
}

} // namespace oru
