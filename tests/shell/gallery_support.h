#pragma once

#include "app/shell/glass_paint.h"
#include "shell/kit_fixture.h"
#include "support/test_env.h"

#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <gtest/gtest.h>

namespace oru::test {

// Stands in for the host's window glass behind the kit's own backdrop, so the pictures read as on screen.
class FakeDesktopGlass : public QWidget {
public:
    explicit FakeDesktopGlass(bool dark) : m_dark(dark) {}
    // The desktop behind the window follows the appearance, as the real glass does.
    void setDark(bool dark)
    {
        m_dark = dark;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, m_dark ? QColor(0x2A, 0x27, 0x25) : QColor(0xEC, 0xE6, 0xDE));
        g.setColorAt(1, m_dark ? QColor(0x1B, 0x1D, 0x22) : QColor(0xDD, 0xE2, 0xE6));
        p.fillRect(rect(), g);
    }

private:
    bool m_dark;
};

// Saves `content` as <name>-light.png and <name>-dark.png; `make` builds the content for one mode.
template <typename Make>
QStringList saveInBothModes(const QString& name, Make make, QSize size = QSize(420, 0))
{
    QStringList paths;
    for (bool dark : {false, true}) {
        KitWindow win(dark);
        win.env->setReduceMotion(true);
        win.layout->setContentsMargins(0, 0, 0, 0);
        auto* glass = new FakeDesktopGlass(dark);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(10);
        make(layout);
        layout->addStretch();
        auto* paint = new GlassPaint(column);
        auto* glassLayout = new QVBoxLayout(glass);
        glassLayout->setContentsMargins(0, 0, 0, 0);
        glassLayout->addWidget(paint);
        win.put(glass);
        int height = size.height();
        if (height <= 0) {
            // Wrapped text needs the height for the width it gets, not its one-line natural size.
            const int forWidth = win.window->heightForWidth(size.width());
            height = std::max(forWidth, win.window->sizeHint().height());
        }
        win.window->resize(size.width(), height);
        win.show();
        paths << saveWidgetPng(win.window.get(),
                               name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
    }
    return paths;
}

// Both pictures of saveInBothModes were written.
inline void expectBothSaved(const QStringList& paths)
{
    ASSERT_EQ(paths.size(), 2);
    for (const QString& path : paths)
        EXPECT_GT(QFileInfo(path).size(), 0) << path.toStdString();
}

} // namespace oru::test
