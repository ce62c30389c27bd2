#pragma once

// Qt's own file window (the offscreen platform has no native one), driven as a person does: it is found
// among the open windows, a name is typed into its name field and Return pressed, or Escape.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

namespace oru::test {

// The file window shown now, waiting for it at most `timeoutMs`; none when none opened.
inline QFileDialog* shownFileWindow(int timeoutMs = 5000)
{
    QFileDialog* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible())
                    found = dialog;
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

// Every file window that still exists, shown or not (a window left behind counts).
inline int fileWindowsLeft()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        count += qobject_cast<QFileDialog*>(window) != nullptr;
    return count;
}

// Goes to `folder`, types `name` (empty keeps the suggested one) and presses Return.
inline bool chooseInFileWindow(QFileDialog* dialog, const QString& folder, const QString& name)
{
    dialog->setDirectory(folder);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!field)
        return false;
    field->setFocus();
    if (!name.isEmpty()) {
        field->selectAll();
        QTest::keyClicks(field, name);
    }
    QTest::keyClick(field, Qt::Key_Return);
    return true;
}

// Closes the window with Escape, as a person cancels.
inline void cancelFileWindow(QFileDialog* dialog)
{
    QTest::keyClick(dialog, Qt::Key_Escape);
}

} // namespace oru::test
