/*
 * Builds a column of widgets from markdown source. The source is parsed into blocks; a heading or
 * paragraph becomes one text view, and a list becomes a widget with one row per item. The
 * constructor and a palette change go through the same rebuild, which empties the column and fills
 * it again from the stored source, so fonts and colours are read afresh. The opener is kept by
 * reference and handed to the text views, so it must outlive this widget.
 */
#include "app/markdown/markdown_lite.h"

#include "app/markdown/markdown_blocks.h"
#include "app/markdown/markdown_inline.h"
#include "app/markdown/markdown_text_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace oru {

namespace {

using markdown::Block;
using markdown::MarkdownStyle;
using markdown::MarkdownTextView;

constexpr int kBlockGap = 8;
constexpr int kRowGap = 6;

class BulletMarker : public QWidget {
public:
    BulletMarker(const QColor& colour, QWidget* parent) : QWidget(parent), m_colour(colour)
    {
        // The dot is painted in the bottom 5 px of a 12 px box (7 + 5 = 12), so a marker aligned
        // to the top of its row still sits beside the first line of text.
        setFixedSize(5, 12);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        painter.drawEllipse(QRectF(0, 7, 5, 5));
    }

private:
    QColor m_colour;
};

QWidget* inlineText(const QString& text, const markdown::TextLook& look, Opener& opener,
                    const MarkdownStyle& style, QWidget* parent)
{
    return new MarkdownTextView(markdown::inlinePieces(text), look, opener, style, parent);
}

QWidget* listBlock(const Block& block, Opener& opener, const MarkdownStyle& style, QWidget* parent)
{
    auto* list = new QWidget(parent);
    auto* rows = new QVBoxLayout(list);
    // The bottom margin adds to the column's spacing: a list is followed by 6 + 8 = 14 px, other
    // blocks by 8.
    rows->setContentsMargins(0, 0, 0, kRowGap);
    rows->setSpacing(kRowGap);
    const bool numbered = block.kind == Block::Kind::NumberedList;
    for (qsizetype i = 0; i < block.items.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        if (numbered) {
            // The position in the list, never the number the author typed.
            auto* marker = new QLabel(QString::number(i + 1) + u'.', list);
            marker->setTextFormat(Qt::PlainText);
            marker->setFont(style.number);
            QPalette palette = marker->palette();
            palette.setColor(QPalette::WindowText, style.primary);
            marker->setPalette(palette);
            marker->setAccessibleName(marker->text());
            marker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            row->addWidget(marker, 0, Qt::AlignTop);
            row->addSpacing(8);
        } else {
            row->addWidget(new BulletMarker(style.primary, list), 0, Qt::AlignTop);
            row->addSpacing(10);
        }
        // Stretch 1 gives the text the width left over by the marker, and the text wraps within
        // it.
        row->addWidget(inlineText(block.items[i], style.body, opener, style, list), 1);
        rows->addLayout(row);
    }
    return list;
}

} // namespace

MarkdownLite::MarkdownLite(const QString& source, Opener& opener, QWidget* parent)
    : QWidget(parent), m_source(source), m_opener(opener), m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(kBlockGap);
    rebuild();
}

void MarkdownLite::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The children hold the fonts and colours they were built with, so a new palette needs new
    // children.
    if (event->type() == QEvent::PaletteChange)
        rebuild();
}

void MarkdownLite::rebuild()
{
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater leaves the old widget a child until the event loop runs again; hiding it
            // keeps it from showing together with its replacement.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the item, and deleting the item leaves its widget alone, so the two
        // are released separately. The stretch has no widget and needs just this.
        delete item;
    }
    const MarkdownStyle style = MarkdownStyle::of(this);
    for (const Block& block : markdown::parseBlocks(m_source)) {
        switch (block.kind) {
        case Block::Kind::Heading:
            m_column->addWidget(inlineText(block.text, style.heading(block.level), m_opener, style, this));
            break;
        case Block::Kind::Paragraph:
            m_column->addWidget(inlineText(block.text, style.body, m_opener, style, this));
            break;
        case Block::Kind::BulletList:
        case Block::Kind::NumberedList:
            m_column->addWidget(listBlock(block, m_opener, style, this));
            break;
        }
    }
    // Takes up spare height so the blocks stay together at the top.
    m_column->addStretch(1);
    // A palette change rebuilds while on screen, where new children stay hidden unless shown.
    for (int i = 0; i < m_column->count(); ++i)
        if (QWidget* widget = m_column->itemAt(i)->widget())
            widget->show();
}

} // namespace oru
