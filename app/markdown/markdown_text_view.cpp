/*
 * Shows a block's inline pieces as one text document, with real chip widgets placed over gaps in
 * its lines. The constructor fills the document and notes where each chip's gap is; the layout
 * asks ChipSlots for the gap sizes, and a resize moves the chips onto them. m_chips and
 * m_chipPositions run in parallel, and the gap's format carries the shared index. The document's
 * text width is changed while measuring, so painting and resizing set it to the widget's width
 * before relying on it.
 */
#include "app/markdown/markdown_text_view.h"

#include "app/markdown/markdown_chip.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextObjectInterface>
#include <cmath>

namespace oru::markdown {

namespace {

constexpr int kChipObject = QTextFormat::UserObject + 1;
constexpr int kChipIndex = QTextFormat::UserProperty + 1;
constexpr int kWidestNaturalWidth = 560;

// Reserves room in the line for a chip widget; the widget draws itself on top.
class ChipSlots : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit ChipSlots(MarkdownTextView* view) : QObject(view), m_view(view) {}
    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override
    {
        // The layout knows only the format, so the chip's index travels in a custom property.
        return m_view->chipSlot(format.property(kChipIndex).toInt());
    }
    void drawObject(QPainter*, const QRectF&, QTextDocument*, int, const QTextFormat&) override {}

private:
    MarkdownTextView* m_view;
};

// The document treats some characters as structure (block and frame boundaries, object slots); in a block's
// text they are only characters. A line break left in a paragraph shows as a space.
QString displayText(const QString& text)
{
    // Left as it is, a line feed would start a new block when inserted, and the block format set
    // in the constructor is meant for a single one.
    QString shown = text;
    for (QChar& c : shown) {
        switch (c.unicode()) {
        case u'\n':
        case u'\r':
        case QChar::ParagraphSeparator:
            c = u' ';
            break;
        case QChar::ObjectReplacementCharacter:
        case 0xFDD0: // frame start
        case 0xFDD1: // frame end
            c = QChar::ReplacementCharacter;
            break;
        default:
            break;
        }
    }
    return shown;
}

} // namespace

MarkdownTextView::MarkdownTextView(const std::vector<InlinePiece>& pieces, const TextLook& look,
                                   Opener& opener, const MarkdownStyle& style, QWidget* parent)
    : QWidget(parent), m_document(new QTextDocument(this)), m_slots(new ChipSlots(this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without a margin, document coordinates equal widget coordinates, which placeChips relies on.
    m_document->setDocumentMargin(0);
    m_document->setUndoRedoEnabled(false);
    m_document->setDefaultFont(look.font);
    // Registered before any text goes in, so a layout that meets a chip's gap already has a
    // handler for its size.
    m_document->documentLayout()->registerHandler(kChipObject, m_slots);

    QTextCursor cursor(m_document);
    QTextBlockFormat blockFormat;
    // Qt takes a proportional height in percent: 1.5 becomes 150.
    if (look.lineHeight > 0)
        blockFormat.setLineHeight(look.lineHeight * 100, QTextBlockFormat::ProportionalHeight);
    cursor.setBlockFormat(blockFormat);

    QTextCharFormat base;
    base.setFont(look.font);
    base.setForeground(look.colour);
    for (const InlinePiece& piece : pieces) {
        QTextCharFormat format = base;
        switch (piece.kind) {
        case InlinePiece::Kind::Plain:
            break;
        case InlinePiece::Kind::Bold:
            format.setFontWeight(QFont::Bold);
            break;
        case InlinePiece::Kind::Italic:
            format.setFontItalic(true);
            break;
        case InlinePiece::Kind::Code:
            // Merges in just the properties the code font sets explicitly and leaves the others of
            // the base format alone.
            format.setFont(look.code, QTextCharFormat::FontPropertiesSpecifiedOnly);
            break;
        case InlinePiece::Kind::Chip: {
            auto* chip = new OruLinkChip(piece.address, piece.text, opener, style, this);
            QTextCharFormat slot = base;
            slot.setObjectType(kChipObject);
            // Read before the chip is appended, so the size is the index the chip is about to get.
            slot.setProperty(kChipIndex, int(m_chips.size()));
            slot.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            // Taken before the insertion, so it is the position of the object character itself.
            m_chipPositions.push_back(cursor.position());
            m_chips.push_back(chip);
            // Goes in directly, because displayText would turn the object character into a
            // replacement character.
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), slot);
            // The accessible name carries the chip's visible text where the document has only an
            // object character.
            m_plainText += chip->shownText();
            continue;
        }
        }
        const QString text = displayText(piece.text);
        cursor.insertText(text, format);
        m_plainText += text;
    }
    setAccessibleName(m_plainText);
}

MarkdownTextView::~MarkdownTextView()
{
    // The layout may still ask the slots for sizes while the document goes; let it go first.
    delete m_document;
}

QSizeF MarkdownTextView::chipSlot(int index) const
{
    if (index < 0 || size_t(index) >= m_chips.size())
        return {};
    const QSize hint = m_chips[size_t(index)]->sizeHint();
    qreal width = hint.width();
    // The text width is -1 while the document is unwrapped, and the chip then gets its full width.
    // Otherwise it is limited to the line: a chip 240 wide in a 200 wide text gets 200.
    const qreal line = m_document->textWidth();
    if (line > 0)
        width = std::min(width, line);
    return {width, qreal(hint.height())};
}

int MarkdownTextView::heightForWidth(int width) const
{
    // Leaves the document wrapped at the width asked about, although the method is const; whoever
    // needs the real width sets it again.
    m_document->setTextWidth(width);
    return int(std::ceil(m_document->size().height()));
}

QSize MarkdownTextView::sizeHint() const
{
    // Without wrapping, the ideal width is that of the longest line. It is capped at 560, and the
    // height is then measured at the capped width.
    m_document->setTextWidth(-1);
    const int natural = int(std::ceil(m_document->idealWidth()));
    const int width = std::min(natural, kWidestNaturalWidth);
    const int height = heightForWidth(width);
    // Puts back the widget's own width after measuring; a widget that has no width yet has nothing
    // to restore.
    if (this->width() > 0)
        m_document->setTextWidth(this->width());
    return {width, height};
}

QSize MarkdownTextView::minimumSizeHint() const
{
    return {0, 0};
}

void MarkdownTextView::paintEvent(QPaintEvent* event)
{
    // A layout may have measured the text at another width since the last resize.
    if (m_document->textWidth() != width())
        m_document->setTextWidth(width());
    QPainter painter(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = event ? QRectF(event->rect()) : QRectF(rect());
    context.palette = palette();
    m_document->documentLayout()->draw(&painter, context);
}

void MarkdownTextView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The width comes first, since the chips are placed from the lines it produces.
    m_document->setTextWidth(width());
    placeChips();
}

void MarkdownTextView::placeChips()
{
    m_document->size(); // finishes the layout, so every line is known
    for (size_t i = 0; i < m_chips.size(); ++i) {
        const int position = m_chipPositions[i];
        const QTextBlock block = m_document->findBlock(position);
        const QTextLayout* layout = block.layout();
        if (!layout)
            continue;
        // Line lookups count from the start of the block, while the stored position counts from
        // the start of the document.
        const int inBlock = position - block.position();
        const QTextLine line = layout->lineForTextPosition(inBlock);
        if (!line.isValid())
            continue;
        const QSizeF slot = chipSlot(int(i));
        // Centred on the line the way the layout centres a middle-aligned object.
        const qreal halfX = QFontMetrics(m_document->defaultFont()).xHeight() / 2.0;
        // With a slot 20 high and an x-height of 8, halfX is 4 and the ascent (20 + 4) / 2 = 12,
        // so the chip reaches 12 above the baseline and 8 below.
        const qreal ascent = (slot.height() + halfX) / 2.0;
        const QPointF origin = layout->position();
        const qreal x = origin.x() + line.cursorToX(inBlock);
        const qreal baseline = origin.y() + line.y() + line.ascent();
        m_chips[i]->setGeometry(QRect(int(std::round(x)), int(std::round(baseline - ascent)),
                                      int(slot.width()), int(slot.height())));
    }
}

} // namespace oru::markdown

#include "markdown_text_view.moc"
