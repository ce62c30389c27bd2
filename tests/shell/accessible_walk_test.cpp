// The accessibility walker's own faults: each planted one is reported, its sound twin is not.
#include "shell/kit_fixture.h"
#include "support/accessible_walk.h"

#include <QLabel>
#include <QPushButton>
#include <functional>

namespace oru::test {
namespace {

// A widget that acts on a mouse press and nothing else, as a hand-made clickable card would.
class ClickOnly : public QLabel {
public:
    ClickOnly() : QLabel(QStringLiteral("Open the backup"))
    {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(text());
    }
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

TEST(AccessibleWalkPlantedFaults, EachIsReported)
{
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        const char* problem; // nullptr: sound
    };
    const Case cases[] = {
        {"a named button",
         [] { return static_cast<QWidget*>(new QPushButton(QStringLiteral("Back up now"))); }, nullptr},
        {"a button without a name", [] { return static_cast<QWidget*>(new QPushButton); }, "unnamed"},
        {"a button the keyboard can't focus",
         [] {
             auto* b = new QPushButton(QStringLiteral("Back up now"));
             b->setFocusPolicy(Qt::NoFocus);
             return static_cast<QWidget*>(b);
         },
         "not focusable"},
        {"a label only the mouse can click", [] { return static_cast<QWidget*>(new ClickOnly); },
         "mouse only"},
        {"a pointing hand over a button's own part",
         [] {
             auto* b = new QPushButton(QStringLiteral("Back up now"));
             b->setCursor(Qt::PointingHandCursor);
             return static_cast<QWidget*>(b);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitWindow win;
        QWidget* made = win.put(c.make());
        win.layout->addStretch(1);
        win.show();
        QApplication::setActiveWindow(win.window.get());
        const QStringList problems = accessibilityProblems(made->parentWidget());
        if (c.problem) {
            EXPECT_TRUE(problems.join("\n").contains(QLatin1String(c.problem)))
                << problems.join("\n").toStdString();
        } else {
            EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
        }
    }
}

} // namespace
} // namespace oru::test
