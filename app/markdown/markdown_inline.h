#pragma once

#include <QSet>
#include <QString>
#include <QStringView>
#include <vector>

namespace oru {

// The host of a web address without a leading "www."; the address itself when it has no host.
QString oruHostOf(const QString& address);

namespace markdown {

// One piece of a block's text after the inline scan.
struct InlinePiece {
    enum class Kind { Plain, Bold, Code, Italic, Chip };
    Kind kind = Kind::Plain;
    QString text;    // what is shown; a chip's label
    QString address; // chips only: the address the chip opens

    bool operator==(const InlinePiece&) const = default;
};

// Every web address written in a block, with and without its trailing punctuation. A chip may only open an
// address from this set, so no conversion step can produce a link the author did not write.
QSet<QString> wholeAddresses(QStringView blockText);

// The run of trailing punctuation that ends an address in prose (".", ",", ")" is never part of one).
qsizetype trailingPunctuationLength(QStringView address);

// The block text after the mathematics conversion, cut into plain, bold, code, italic and chip pieces.
// Linear in the text; never empty.
std::vector<InlinePiece> inlinePieces(const QString& blockText);

// Chip texts shortened on whole characters: 32 and 24 characters at most, an ellipsis included.
QString clampLabel(const QString& text);
QString clampName(const QString& text);

// What a chip shows: the name (empty when the chip shows the host alone) and the host.
struct ChipTexts {
    QString name; // already shortened
    QString host; // shortened only when shown alone
    QString shown() const;
};
ChipTexts chipTexts(const QString& address, const QString& label);

} // namespace markdown
} // namespace oru
