#pragma once

#include "app/pages/platform_hooks.h"
#include "app/shell/glass/glass_modal.h"
#include "support/view_check.h"
#include "windows/window_fixture.h"

#include <QPointer>
#include <typeinfo>

namespace oru::test {

// What a page asked of the desktop, with scripted answers.
class FakeHooks : public PlatformHooks {
public:
    QCoro::Task<std::optional<QString>> chooseFolder(QWidget*, QString title) override
    {
        asked << title;
        // A copy: QCoro moves a returned lvalue, which would empty the scripted answer.
        co_return std::optional<QString>(folder);
    }
    QCoro::Task<std::optional<QString>> chooseSaveLocation(QWidget*, QString name, QString, QString) override
    {
        asked << name;
        // A copy: QCoro moves a returned lvalue, which would empty the scripted answer.
        co_return std::optional<QString>(saveTo);
    }
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        opened << url;
        co_return true;
    }
    QCoro::Task<bool> showFolder(QString path) override
    {
        shownFolders << path;
        co_return isShowableFolder(path);
    }
    void copyText(const QString& text) override { copied << text; }

    std::optional<QString> folder;
    std::optional<QString> saveTo;
    QStringList asked;
    QList<QUrl> opened;
    QStringList shownFolders;
    QStringList copied;
};

// A page test: the bridge over a desktop state (signed in to the scripted server with signIn(), or in any
// phase), the main engine's shell round the page (toasts, dialogs, page storage), fake desktop hooks,
// a driver for the next glass dialog and the toasts shown.
class PageTest : public MainWindowTest {
protected:
    // Signs in on the scripted household and makes the bridge, without a window yet.
    void signIn()
    {
        toDashboard();
        if (HasFatalFailure())
            return;
        makeBridge();
    }
    void makeBridge()
    {
        if (!state)
            makeState();
        hub = std::make_unique<HubClient>(nullptr);
        bridge = std::make_unique<ShellBridge>(*state, *hub);
        auto fake = std::make_unique<FakeHooks>();
        hooks = fake.get();
        setPlatformHooks(*bridge, std::move(fake));
    }

    // Shows `page` alone in an app shell of the dashboard's size; the shell owns it.
    template <typename W> W* showPage(W* page, bool dark = false)
    {
        if (!bridge)
            makeBridge();
        appearance.setDark(dark);
        pageWindow = std::make_unique<QWidget>();
        pageWindow->resize(440, 760);
        auto* layout = new QVBoxLayout(pageWindow.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* backdrop = new FakeDesktopGlass(dark);
        auto* inner = new QVBoxLayout(backdrop);
        inner->setContentsMargins(16, 16, 16, 0);
        shell = new ShellApp({.title = QStringLiteral("Oru Server"), .home = page, .appearance = &appearance},
                             clock, kitTimings, relay);
        shell->environment()->setReduceMotion(true);
        inner->addWidget(shell);
        layout->addWidget(backdrop);
        pageWindow->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pageWindow.get()));
        settle();
        return page;
    }
    QWidget* root() const { return pageWindow ? pageWindow.get() : window.get(); }

    // The glass dialog on top, once one opens (bounded wait).
    GlassModal* nextDialog()
    {
        GlassModal* modal = nullptr;
        QWidget* over =
            shell ? static_cast<QWidget*>(shell) : (app ? static_cast<QWidget*>(app->shell()) : root());
        static_cast<void>(
            QTest::qWaitFor([&] { return (modal = GlassModal::topIn(over)) != nullptr; }, 2000));
        return modal;
    }
    enum class Answer { confirm, cancel, dismiss };
    // Answers the next glass dialog; its texts are kept in dialogTexts. False when none opened.
    bool answerDialog(Answer answer, const QString& confirmLabel = {})
    {
        GlassModal* modal = nextDialog();
        if (!modal)
            return false;
        dialogTexts = shownTexts(modal);
        switch (answer) {
        case Answer::confirm:
            if (!pressNamed(modal, confirmLabel))
                return false;
            break;
        case Answer::cancel:
            if (!pressNamed(modal, QStringLiteral("Cancel")))
                return false;
            break;
        case Answer::dismiss:
            modal->dismiss();
            break;
        }
        settle();
        return true;
    }

    // The toasts on screen now, oldest first.
    QStringList toasts() const
    {
        QStringList out;
        for (QWidget* w : root()->findChildren<QWidget*>())
            if (w->isVisible() && QByteArray(typeid(*w).name()).contains("ToastPill"))
                out << w->accessibleName();
        return out;
    }
    bool waitForToast(const QString& text)
    {
        return QTest::qWaitFor([&] { return toasts().contains(text); }, 2000);
    }

    // Whether a continuation ran on a page that was gone: set `guarded` to the page, delete it, then check.
    QPointer<QWidget> guarded;
    bool pageGone()
    {
        settle();
        return guarded.isNull();
    }

    QString pagePng(const QString& name)
    {
        settle();
        return viewPng(root(), name);
    }

    FakeHooks* hooks = nullptr;
    std::unique_ptr<QWidget> pageWindow;
    ShellApp* shell = nullptr;
    QStringList dialogTexts;
};

} // namespace oru::test
