// The accessibility walker's own faults: each planted one is reported, its sound twin is not.
#include "shell/kit_fixture.h"
#include "support/accessible_walk.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <functional>

namespace oru::test {
namespace {

// A widget that acts on a mouse press and nothing else, as a hand-made clickable card would; with or without
// the pointing hand that says so.
class ClickOnly : public QLabel {
public:
    explicit ClickOnly(bool hand) : QLabel(QStringLiteral("Open the backup"))
    {
        if (hand)
            setCursor(Qt::PointingHandCursor);
        setAccessibleName(text());
    }
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

// A label that acts when the button comes up, and takes no press: a click still reaches it, since the
// release goes to the widget under the press.
class ReleaseOnly : public QLabel {
public:
    ReleaseOnly() : QLabel(QStringLiteral("Open the backup")) { setAccessibleName(text()); }
    int clicks = 0;

protected:
    void mouseReleaseEvent(QMouseEvent*) override { ++clicks; }
};

// A label that acts on a double click alone.
class DoubleClickOnly : public QLabel {
public:
    DoubleClickOnly() : QLabel(QStringLiteral("Open the backup")) { setAccessibleName(text()); }
    int clicks = 0;

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override { ++clicks; }
};

// A named button with a part laid over it: the part's own handler takes the click before the button does.
QWidget* buttonWithPart(QWidget* part)
{
    auto* button = new QPushButton(QStringLiteral("Back up now"));
    button->setMinimumHeight(40);
    auto* inside = new QHBoxLayout(button);
    inside->setContentsMargins(4, 4, 4, 4);
    inside->addStretch(1);
    inside->addWidget(part);
    return button;
}

// Makes a plain label clickable from outside, as a view that filters its label's presses does.
class PressFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return event->type() == QEvent::MouseButtonPress || QObject::eventFilter(watched, event);
    }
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
        {"a label only the mouse can click, with a pointing hand",
         [] { return static_cast<QWidget*>(new ClickOnly(true)); }, "mouse only"},
        {"a label only the mouse can click, without a pointing hand",
         [] { return static_cast<QWidget*>(new ClickOnly(false)); }, "mouse only"},
        {"a label whose presses a filter takes",
         [] {
             auto* l = new QLabel(QStringLiteral("Open the backup"));
             l->installEventFilter(new PressFilter(l));
             return static_cast<QWidget*>(l);
         },
         "mouse only"},
        {"a label with a link only the mouse can follow",
         [] {
             auto* l = new QLabel(QStringLiteral("<a href=\"more\">Learn more</a>"));
             l->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
             return static_cast<QWidget*>(l);
         },
         "mouse only"},
        {"a label that acts on the release only", [] { return static_cast<QWidget*>(new ReleaseOnly); },
         "mouse only"},
        {"a label that acts on a double click only",
         [] { return static_cast<QWidget*>(new DoubleClickOnly); }, "mouse only"},
        {"a named button holding a part only the mouse can click",
         [] { return buttonWithPart(new ClickOnly(false)); }, "mouse only"},
        {"a named button holding a part that acts on the release only",
         [] { return buttonWithPart(new ReleaseOnly); }, "mouse only"},
        {"a named button holding a part the click passes through",
         [] { return buttonWithPart(new QLabel(QStringLiteral("Now"))); }, nullptr},
        {"a named button holding a part with a pointing hand the click passes through",
         [] {
             auto* part = new QLabel(QStringLiteral("Now"));
             part->setCursor(Qt::PointingHandCursor);
             return buttonWithPart(part);
         },
         nullptr},
        {"a plain label", [] { return static_cast<QWidget*>(new QLabel(QStringLiteral("Backed up"))); },
         nullptr},
        {"a label whose text the mouse can select",
         [] {
             auto* l = new QLabel(QStringLiteral("ORU-12345"));
             l->setTextInteractionFlags(Qt::TextSelectableByMouse);
             return static_cast<QWidget*>(l);
         },
         nullptr},
        {"a scroll bar", [] { return static_cast<QWidget*>(new QScrollBar(Qt::Horizontal)); }, nullptr},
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
