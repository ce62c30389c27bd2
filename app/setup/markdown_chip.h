#pragma once

#include "app/setup/markdown_inline.h"
#include "app/setup/markdown_style.h"

#include <QWidget>

namespace oru {

class Opener;

// Asks the opener to show the address in the browser. An address that does not parse, or an opener that
// refuses, is ignored: the chip stays as it was and nothing is said.
void openOruUrl(Opener& opener, const QString& address);

// A small pill for a web address inside text: the author's name for it and the host, or the host alone, and
// an arrow. Hovering shows the full address; a tap opens it.
class OruLinkChip : public QWidget {
    Q_OBJECT
public:
    OruLinkChip(const QString& address, const QString& label, Opener& opener,
                const markdown::MarkdownStyle& style, QWidget* parent = nullptr);

    QString address() const { return m_address; }
    // The chip's text before any eliding, as read by assistive technology.
    QString shownText() const { return m_texts.shown(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFont strongFont() const;
    int fixedWidth() const; // everything but the name (or the host shown alone)

    QString m_address;
    markdown::ChipTexts m_texts;
    Opener& m_opener;
    markdown::MarkdownStyle m_style;
    bool m_pressed = false;
};

} // namespace oru
