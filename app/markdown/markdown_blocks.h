#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace oru::markdown {

// One block of a legal text. Inline markup stays in the texts; it is read when the block is drawn.
struct Block {
    enum class Kind { Heading, Paragraph, BulletList, NumberedList };
    Kind kind = Kind::Paragraph;
    int level = 0;     // headings: 1 to 3
    QString text;      // headings and paragraphs
    QStringList items; // lists, in order; the numbers written in the source are not kept

    bool operator==(const Block&) const = default;
};

// Splits markdown into headings, paragraphs and lists. Linear in the text.
std::vector<Block> parseBlocks(const QString& source);

} // namespace oru::markdown
