#pragma once

#include "app/markdown/markdown_inline.h"
#include "app/markdown/markdown_style.h"
#include "app/shell/controls/press.h"

#include <QUrl>

namespace oru {

class Opener;

// Whether a link in our texts may be opened: only http and https addresses with a host and mailto
// addresses; for any other, or one that does not parse, the chip says it couldn't open it.
bool isOruLinkAddress(const QUrl& url);

// A small pill for a web address inside text: the author's name for it and the host, or the host alone, and
// an arrow. Hovering shows the full address; a tap opens it.
class OruLinkChip : public Press {
    Q_OBJECT
public:
    OruLinkChip(const QString& address, const QString& label, Opener& opener,
                const markdown::MarkdownStyle& style, QWidget* parent = nullptr);

    QString address() const { return m_address; }
    // The chip's text before any eliding; also its accessible name.
    QString shownText() const { return m_texts.shown(); }

private:
    QString m_address;
    markdown::ChipTexts m_texts;
};

} // namespace oru
