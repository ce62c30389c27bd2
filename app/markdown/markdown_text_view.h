#pragma once

#include "app/markdown/markdown_inline.h"
#include "app/markdown/markdown_style.h"

#include <QWidget>
#include <vector>

class QTextDocument;

namespace oru {

class Opener;
class OruLinkChip;

namespace markdown {

// One block's rich text: the inline pieces typed into a text document through the cursor API (never from
// markup, so nothing in a text can load a file or an image), with each chip a real widget set into the line.
class MarkdownTextView : public QWidget {
    Q_OBJECT
public:
    MarkdownTextView(const std::vector<InlinePiece>& pieces, const TextLook& look, Opener& opener,
                     const MarkdownStyle& style, QWidget* parent = nullptr);
    ~MarkdownTextView() override;

    QString plainText() const { return m_plainText; }
    const std::vector<OruLinkChip*>& chips() const { return m_chips; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Size of the chip's slot in the line, at most the line's width.
    QSizeF chipSlot(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeChips();

    QTextDocument* m_document;
    QObject* m_slots;
    std::vector<OruLinkChip*> m_chips;
    std::vector<int> m_chipPositions;
    QString m_plainText;
};

} // namespace markdown
} // namespace oru
