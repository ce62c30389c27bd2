#pragma once

#include "app/shell/look/look.h"

#include <QGlyphRun>
#include <QWidget>
#include <vector>

namespace oru {

// Outside text (names, file names, addresses) in views: every explicit direction control (embeddings,
// overrides, isolates) is taken out, so a name can't turn "gnp.exe" around or reorder what follows it.
QString withoutDirectionControls(QStringView text);
// The same wrapped in a first-strong isolate, for outside text set inside a sentence of ours: its own
// direction is kept and nothing of it reaches the words around it.
QString isolated(QStringView text);
// A tooltip that shows `text` exactly as it is, never read as rich text.
QString plainToolTip(const QString& text);

// The kit's one text view: plain text only (never read as rich text), drawn with Qt's text layout so line
// height factors, fractional sizes and letter spacing come out as asked. Embeddings and overrides are never
// drawn: no text of ours uses them, so any there came from outside.
class OruText : public QWidget {
    Q_OBJECT
public:
    explicit OruText(const QString& text = {}, const TextStyle& style = Look(false).ui(13),
                     QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    const TextStyle& style() const { return m_style; }
    void setStyle(const TextStyle& style);

    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return m_alignment; }
    // Wrapping onto more lines (default on). Off: one line.
    void setWrap(bool wrap);
    // At most this many lines, the last cut with an ellipsis; 0 = no limit.
    void setMaxLines(int lines);
    int maxLines() const { return m_maxLines; }
    // One line, scaled down (never wrapped) when wider than the view.
    void setFitWidth(bool fit);
    bool fitsWidth() const { return m_fitWidth; }
    // Keeps the text out of the accessibility tree (its container speaks for it).
    void setAccessibleHidden(bool hidden);
    bool isAccessibleHidden() const { return m_accessibleHidden; }

    // The lines as drawn at the given width, after wrapping and cutting.
    QStringList linesAt(double width) const;
    // The colour the text is drawn in now.
    QColor currentColor() const;
    double lineBoxHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    // Drops what was measured: the text, its style or its font changed.
    void forget() const;
    double naturalWidth() const;
    QStringList layLines(double width) const;

    QString m_text;
    QString m_shown; // m_text as drawn
    TextStyle m_style;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignTop;
    bool m_wrap = true;
    int m_maxLines = 0;
    bool m_fitWidth = false;
    bool m_accessibleHidden = false;
    // Lines laid out at the last few widths: a layout asks its minimum, its hint and the width it gives, each
    // many times, and laying out text is the costly part of drawing a page.
    struct LaidOut {
        double width = -1;
        QStringList lines;
        // The lines shaped for drawing, made on the first paint at this width: a page shown again, or
        // painted twice in a frame, draws the glyphs without shaping its words anew.
        struct Shaped {
            QList<QGlyphRun> runs; // placed with the line's top at 0
            double ascent = 0;
            double width = 0; // measured only where the alignment needs it
        };
        mutable std::vector<Shaped> shaped;
    };
    const LaidOut& laidOutAt(double width) const;
    void shape(const LaidOut& laid) const;
    static constexpr int kKeptWidths = 4;
    mutable LaidOut m_laidOut[kKeptWidths];
    mutable int m_nextLaidOut = 0;
    mutable double m_naturalWidth = -1;
    mutable double m_lineBox = -1;
};

} // namespace oru
