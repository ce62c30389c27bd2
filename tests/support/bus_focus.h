#pragma once

// Which objects of a window's accessible tree report focus: a screen reader follows the one that does, and
// two at once (a page area and its viewport) leave it guessing.

#include <QAccessible>
#include <QStringList>
#include <QWidget>

namespace oru::test {

// The name of every object under `root` on the accessibility bus that reports focus ("unnamed" and its
// role's number for one without).
inline QStringList focusedOnTheBus(QWidget* root)
{
    QStringList out;
    QList<QAccessibleInterface*> todo{QAccessible::queryAccessibleInterface(root)};
    while (!todo.isEmpty()) {
        QAccessibleInterface* face = todo.takeFirst();
        if (!face || !face->isValid())
            continue;
        if (face->state().focused) {
            const QString name = face->text(QAccessible::Name);
            out << (name.isEmpty() ? QStringLiteral("unnamed %1").arg(int(face->role())) : name);
        }
        for (int i = 0; i < face->childCount(); ++i)
            todo << face->child(i);
    }
    return out;
}

} // namespace oru::test
