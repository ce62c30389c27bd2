#pragma once

#include <QString>
#include <QWidget>

namespace oru {

class OruText;

// A check mark, download or phone icon (18 px) and its text: one row of a summary.
class DoneRow : public QWidget {
    Q_OBJECT
public:
    DoneRow(const QString& svg, bool done, const QString& text, QWidget* parent = nullptr);
    QString text() const;
    bool isDone() const { return m_done; }

private:
    bool m_done;
    OruText* m_text;
};

} // namespace oru
