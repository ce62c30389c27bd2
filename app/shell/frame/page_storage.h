#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

class QAbstractScrollArea;
class QWidget;

namespace oru {

// Per-key view values that outlive the views holding them (a page's scroll position while its route comes
// and goes), kept for the engine's whole run by the app shell.
class PageStorage : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The storage of the app shell that `widget` is in, if any.
    static PageStorage* of(const QWidget* widget);

    QVariant value(const QString& key) const { return m_values.value(key); }
    void setValue(const QString& key, const QVariant& value) { m_values.insert(key, value); }

    // Puts the area's vertical position back from `key` now, and writes it there whenever it moves.
    void keepScroll(QAbstractScrollArea* area, const QString& key);

private:
    QHash<QString, QVariant> m_values;
};

} // namespace oru
