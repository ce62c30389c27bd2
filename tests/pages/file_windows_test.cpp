// The default desktop hooks open Qt's own file windows: the path a person chooses comes back, a cancel gives
// nothing, and a page that goes while its window is open takes the window with it and its flow ends.
#include "app/pages/platform_hooks.h"
#include "engine/lifetime.h"
#include "support/file_window.h"
#include "support/test_env.h"

#include <QAccessible>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace oru;
using namespace oru::test;

// What a page's flow got from its file window, kept outside the page so it can be read after the page went.
struct FlowEnd {
    bool ended = false;
    bool pageGone = false;
    std::optional<QString> path;
};

enum class Window { save, folder };

class FileWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Photos")));
        page = new QWidget;
        page->resize(480, 360);
        page->show();
    }
    void TearDown() override { delete page.data(); }

    // Runs the flow a page runs: the window belongs to the page and the answer counts only while it lives.
    std::shared_ptr<FlowEnd> start(Window kind)
    {
        auto end = std::make_shared<FlowEnd>();
        QCoro::Task<std::optional<QString>> asking =
            kind == Window::save ? hooks.chooseSaveLocation(page, "Oru backup.obx", "Oru backup", "obx")
                                 : hooks.chooseFolder(page, "Add this folder");
        [](QPointer<QWidget> owner, QCoro::Task<std::optional<QString>> task,
           std::shared_ptr<FlowEnd> out) -> QCoro::Task<> {
            auto waiting = awaitFor(owner.data(), std::move(task));
            const auto answer = co_await std::move(waiting);
            out->ended = true;
            if (!answer) {
                out->pageGone = true;
                co_return;
            }
            out->path = *answer;
        }(page, std::move(asking), end);
        return end;
    }

    static bool endsSoon(const std::shared_ptr<FlowEnd>& end)
    {
        return QTest::qWaitFor([&] { return end->ended; }, 5000);
    }

    QTemporaryDir dir;
    PlatformHooks hooks;
    QPointer<QWidget> page;
};

TEST_F(FileWindowTest, TheChosenPathArrives)
{
    struct Case {
        const char* what;
        Window kind;
        QString typed;
        QString expected;
    };
    const Case cases[] = {
        {"save, typed name", Window::save, "Family copy.obx", "Family copy.obx"},
        {"save, name without the suffix", Window::save, "Family copy", "Family copy.obx"},
        {"save, suggested name", Window::save, QString(), "Oru backup.obx"},
        {"folder", Window::folder, "Photos", "Photos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto end = start(c.kind);
        QFileDialog* window = shownFileWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->parentWidget(), page.data()) << "the window belongs to the page";
        ASSERT_TRUE(chooseInFileWindow(window, dir.path(), c.typed));
        ASSERT_TRUE(endsSoon(end));
        ASSERT_TRUE(end->path.has_value());
        EXPECT_EQ(QDir::cleanPath(*end->path), QDir(dir.path()).filePath(c.expected));
        EXPECT_EQ(fileWindowsLeft(), 0);
    }
}

// The folder window's confirm button says what it does, to the eye and to assistive technology.
TEST_F(FileWindowTest, TheFolderWindowConfirmsWithAddThisFolder)
{
    const auto end = start(Window::folder);
    QFileDialog* window = shownFileWindow();
    ASSERT_NE(window, nullptr);
    auto* buttons = window->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* confirm = nullptr;
    for (QAbstractButton* b : buttons->buttons())
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
            confirm = qobject_cast<QPushButton*>(b);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text().remove(QLatin1Char('&')), "Add this folder");
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(confirm)->text(QAccessible::Name).remove(QLatin1Char('&')),
        "Add this folder");
    window->reject();
    ASSERT_TRUE(endsSoon(end));
}

TEST_F(FileWindowTest, CancelGivesNothing)
{
    for (Window kind : {Window::save, Window::folder}) {
        const auto end = start(kind);
        QFileDialog* window = shownFileWindow();
        ASSERT_NE(window, nullptr);
        cancelFileWindow(window);
        ASSERT_TRUE(endsSoon(end));
        EXPECT_FALSE(end->pageGone);
        EXPECT_FALSE(end->path.has_value());
        EXPECT_EQ(fileWindowsLeft(), 0);
    }
}

TEST_F(FileWindowTest, APageThatGoesTakesItsWindowAndEndsItsFlow)
{
    for (Window kind : {Window::save, Window::folder}) {
        if (!page) {
            page = new QWidget;
            page->show();
        }
        const auto end = start(kind);
        ASSERT_NE(shownFileWindow(), nullptr);
        delete page.data();
        ASSERT_TRUE(endsSoon(end));
        EXPECT_TRUE(end->pageGone) << "nothing after the wait ran for the page";
        EXPECT_EQ(fileWindowsLeft(), 0);
    }
}

} // namespace
