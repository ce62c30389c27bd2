#pragma once

#include "app/markdown/markdown_inline.h"
#include "app/markdown/markdown_style.h"
#include "app/shell/controls/press.h"

namespace oru {

class Opener;

// Asks the opener to show the address in the browser. Only http and https addresses with a host and mailto
// addresses are opened; false for any other, an address that does not parse, or an opener that refuses (the
// chip then says it couldn't open it).
bool openOruUrl(Opener& opener, const QString& address);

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
