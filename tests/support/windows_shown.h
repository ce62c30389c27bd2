#pragma once

// Every widget shown as a window of its own while it watches: a part shown before its parent holds it opens
// as a window on the desktop for a moment.

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <utility>
#include <vector>

namespace oru::test {

class WindowsShown : public QObject {
public:
    WindowsShown() { qApp->installEventFilter(this); }
    ~WindowsShown() override { qApp->removeEventFilter(this); }

    // The kinds of the windows shown, apart from `ours` (the test's own window).
    QStringList besides(const QWidget* ours) const
    {
        QStringList others;
        for (const auto& [widget, kind] : m_shown) {
            if (widget != ours)
                others << kind;
        }
        return others;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            m_shown.emplace_back(watched, QString::fromLatin1(watched->metaObject()->className()));
        return false;
    }

private:
    std::vector<std::pair<const QObject*, QString>> m_shown;
};

} // namespace oru::test
