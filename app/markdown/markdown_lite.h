#pragma once

#include "app/markdown/markdown_style.h"

#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace oru {

class Opener;

// Draws a legal text's small markdown subset as a column of read-only blocks: headings, paragraphs, bullet
// and numbered lists, with bold, code, italic, plain-text mathematics and web addresses as link chips.
class MarkdownLite : public QWidget {
    Q_OBJECT
public:
    MarkdownLite(const QString& source, Opener& opener, QWidget* parent = nullptr);

    QString source() const { return m_source; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    QString m_source;
    Opener& m_opener;
    QVBoxLayout* m_column;
};

} // namespace oru
