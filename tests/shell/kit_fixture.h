#pragma once

#include "app/shell/frame/shell_environment.h"
#include "app/shell/look/shell_theme.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace oru::test {

// Kit animations finish at once, so tests read end states without waiting.
inline Timings instantKitTimings()
{
    Timings t;
    t.pressFade = milliseconds(0);
    t.switchSlide = milliseconds(0);
    t.themeChange = milliseconds(0);
    return t;
}

// A window with the app shell's theme and environment, holding the views under test in a column.
class KitWindow {
public:
    explicit KitWindow(bool dark = false, const Timings& timings = instantKitTimings())
        : window(std::make_unique<QWidget>())
    {
        window->resize(420, 560);
        env = new ShellEnvironment(window.get(), timings);
        theme = new ShellTheme(window.get(), timings);
        theme->setForced(dark ? Brightness::Dark : Brightness::Light);
        layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(10);
    }

    template <typename W> W* put(W* widget)
    {
        layout->addWidget(widget);
        return widget;
    }

    void show()
    {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    std::unique_ptr<QWidget> window;
    ShellEnvironment* env = nullptr;
    ShellTheme* theme = nullptr;
    QVBoxLayout* layout = nullptr;
};

// The first widget at or under `root` whose accessible name is `name`.
template <typename W = QWidget> W* findByName(QWidget* root, const QString& name)
{
    if (root->accessibleName() == name)
        if (auto* w = qobject_cast<W*>(root))
            return w;
    for (W* w : root->findChildren<W*>())
        if (w->accessibleName() == name)
            return w;
    return nullptr;
}

} // namespace oru::test

#include "app/shell/look/oru_text.h"

namespace oru::test {

// The texts of every OruText under `root` that would be shown with it, in creation order.
inline QStringList shownTexts(QWidget* root)
{
    QStringList out;
    for (OruText* t : root->findChildren<OruText*>())
        if (t->isVisibleTo(root))
            out << t->text();
    return out;
}

} // namespace oru::test
