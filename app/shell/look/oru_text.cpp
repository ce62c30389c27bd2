#include "oru_text.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>

namespace oru {

namespace {

bool isEmbeddingOrOverride(char16_t c)
{
    return c >= 0x202A && c <= 0x202E; // LRE, RLE, PDF, LRO, RLO
}

bool isIsolateControl(char16_t c)
{
    return c >= 0x2066 && c <= 0x2069; // LRI, RLI, FSI, PDI
}

QString withoutOverrides(const QString& text)
{
    QString out = text;
    out.removeIf([](QChar c) { return isEmbeddingOrOverride(c.unicode()); });
    return out;
}

// The text as laid out: no overrides, and a figure kept with the unit its hyphen joins it to ("8-core" never
// breaks into "8-" and "core"): a word joiner after the hyphen takes that break away and draws nothing.
QString shownText(const QString& text)
{
    QString out = withoutOverrides(text);
    for (qsizetype i = out.size() - 2; i >= 1; --i) {
        if (out[i] == QLatin1Char('-') && out[i - 1].isDigit() && out[i + 1].isLetter())
            out.insert(i + 1, QChar(0x2060));
    }
    return out;
}

} // namespace

QString withoutDirectionControls(QStringView text)
{
    QString out = text.toString();
    out.removeIf([](QChar c) { return isEmbeddingOrOverride(c.unicode()) || isIsolateControl(c.unicode()); });
    return out;
}

QString isolated(QStringView text)
{
    return QChar(0x2068) + withoutDirectionControls(text) + QChar(0x2069);
}

QString plainToolTip(const QString& text)
{
    // A tooltip that looks like markup is drawn as rich text; escaped inside a paragraph it is shown as is.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

OruText::OruText(const QString& text, const TextStyle& style, QWidget* parent)
    : QWidget(parent), m_text(text), m_shown(shownText(text)), m_style(style)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    refresh();
}

void OruText::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_shown = shownText(text);
    refresh();
}

void OruText::setStyle(const TextStyle& style)
{
    m_style = style;
    refresh();
}

void OruText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    // Shaped lines keep their widths only where the alignment needs them.
    for (LaidOut& laid : m_laidOut)
        laid.shaped.clear();
    update();
}

void OruText::setWrap(bool wrap)
{
    m_wrap = wrap;
    refresh();
}

void OruText::setMaxLines(int lines)
{
    m_maxLines = lines;
    refresh();
}

void OruText::setFitWidth(bool fit)
{
    m_fitWidth = fit;
    if (fit)
        m_wrap = false;
    refresh();
}

void OruText::setAccessibleHidden(bool hidden)
{
    m_accessibleHidden = hidden;
    refresh();
}

void OruText::forget() const
{
    for (LaidOut& laid : m_laidOut) {
        laid.width = -1;
        laid.shaped.clear();
    }
    m_naturalWidth = -1;
    m_lineBox = -1;
}

void OruText::refresh()
{
    forget();
    setAccessibleName(m_accessibleHidden ? QString() : m_text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(m_wrap);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

double OruText::lineBoxHeight() const
{
    if (m_lineBox >= 0)
        return m_lineBox;
    if (m_style.height) {
        m_lineBox = *m_style.height * m_style.size;
    } else {
        const QFontMetricsF fm(m_style.font());
        m_lineBox = fm.ascent() + fm.descent();
    }
    return m_lineBox;
}

double OruText::naturalWidth() const
{
    if (m_naturalWidth >= 0)
        return m_naturalWidth;
    const QFontMetricsF fm(m_style.font());
    double widest = 0;
    for (const QString& line : m_shown.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    m_naturalWidth = widest;
    return widest;
}

QStringList OruText::linesAt(double width) const
{
    return laidOutAt(width).lines;
}

const OruText::LaidOut& OruText::laidOutAt(double width) const
{
    for (const LaidOut& laid : m_laidOut) {
        if (laid.width == width)
            return laid;
    }
    LaidOut& slot = m_laidOut[m_nextLaidOut];
    m_nextLaidOut = (m_nextLaidOut + 1) % kKeptWidths;
    slot.lines = layLines(width);
    slot.shaped.clear();
    slot.width = width;
    return slot;
}

void OruText::shape(const LaidOut& laid) const
{
    const QFont font = m_style.font();
    const QFontMetricsF fm(font);
    const bool placed = m_alignment & (Qt::AlignHCenter | Qt::AlignRight);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    // As a painter on this widget would lay a line out.
    option.setTextDirection(layoutDirection());
    laid.shaped.clear();
    laid.shaped.reserve(size_t(laid.lines.size()));
    for (const QString& line : laid.lines) {
        LaidOut::Shaped shaped;
        QTextLayout layout(line, font);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine one = layout.createLine();
        if (one.isValid()) {
            one.setLineWidth(1e6);
            one.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        if (one.isValid()) {
            shaped.runs = one.glyphRuns();
            shaped.ascent = one.ascent();
        }
        shaped.width = placed ? fm.horizontalAdvance(line) : 0;
        laid.shaped.push_back(std::move(shaped));
    }
}

QStringList OruText::layLines(double width) const
{
    // The joiners kept figures whole while breaking; the lines are the text as given.
    const auto given = [](QStringList lines) {
        for (QString& line : lines)
            line.remove(QChar(0x2060));
        return lines;
    };
    const QFont font = m_style.font();
    const QFontMetricsF fm(font);
    if (m_fitWidth)
        return given({m_shown});
    if (!m_wrap) {
        QString single = m_shown;
        single.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return given({fm.elidedText(single, Qt::ElideRight, width)});
    }
    // Paragraphs that fit the width as they stand are the lines: nothing to break, and no text to lay out
    // (titles and short lines, most of a page, are asked at several widths by every layout pass).
    if (width > naturalWidth() + 1) {
        const QStringList paragraphs = m_shown.split(QLatin1Char('\n'));
        if (m_maxLines <= 0 || paragraphs.size() <= m_maxLines)
            return given(paragraphs);
    }
    // Qt's layout breaks lines only at the separator character, not at a newline; same length, same indexes.
    QString laidOut = m_shown;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    QList<int> starts;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1.0, width));
        starts << line.textStart();
        QString piece = m_shown.mid(line.textStart(), line.textLength());
        while (piece.endsWith(QLatin1Char('\n')) || piece.endsWith(QChar::LineSeparator))
            piece.chop(1);
        lines << piece;
    }
    layout.endLayout();
    if (m_maxLines > 0 && lines.size() > m_maxLines) {
        QString rest = m_shown.mid(starts[m_maxLines - 1]);
        rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
        lines = lines.mid(0, m_maxLines - 1);
        lines << fm.elidedText(rest, Qt::ElideRight, width);
    }
    if (lines.isEmpty())
        lines << QString();
    return given(lines);
}

QColor OruText::currentColor() const
{
    return m_style.colorFor(Look::of(this));
}

QSize OruText::sizeHint() const
{
    const double w = std::ceil(naturalWidth());
    const int lines = m_wrap ? int(linesAt(std::max(1.0, w)).size()) : 1;
    return QSize(int(w), int(std::ceil(lines * lineBoxHeight())));
}

QSize OruText::minimumSizeHint() const
{
    if (m_wrap)
        return QSize(std::min(sizeHint().width(), int(std::ceil(m_style.size * 2))),
                     int(std::ceil(lineBoxHeight())));
    return QSize(0, int(std::ceil(lineBoxHeight())));
}

bool OruText::hasHeightForWidth() const
{
    return m_wrap;
}

int OruText::heightForWidth(int width) const
{
    if (!m_wrap)
        return int(std::ceil(lineBoxHeight()));
    return int(std::ceil(linesAt(width).size() * lineBoxHeight()));
}

void OruText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = m_style.font();
    const QFontMetricsF fm(font);
    p.setPen(currentColor());

    const double box = lineBoxHeight();
    const double natural = fm.ascent() + fm.descent();
    // Extra line height is shared above and below the glyphs in the ratio of ascent to descent.
    const double baselineInBox = natural > 0 ? box * fm.ascent() / natural : fm.ascent();

    double scale = 1.0;
    if (m_fitWidth) {
        const double need = naturalWidth();
        if (need > width() && need > 0)
            scale = width() / need;
    }
    const LaidOut& laid = laidOutAt(width());
    if (laid.shaped.size() != size_t(laid.lines.size()))
        shape(laid);
    const double total = laid.lines.size() * box * scale;
    double top = 0;
    if (m_alignment & Qt::AlignVCenter)
        top = (height() - total) / 2;
    else if (m_alignment & Qt::AlignBottom)
        top = height() - total;

    p.translate(0, top);
    p.scale(scale, scale);
    const double avail = width() / scale;
    for (size_t i = 0; i < laid.shaped.size(); ++i) {
        const LaidOut::Shaped& line = laid.shaped[i];
        double x = 0;
        if (m_alignment & Qt::AlignHCenter)
            x = (avail - line.width) / 2;
        else if (m_alignment & Qt::AlignRight)
            x = avail - line.width;
        // The runs' baseline sits at the line's ascent; the line's baseline goes where the box puts it.
        const QPointF at(x, double(i) * box + baselineInBox - line.ascent);
        for (const QGlyphRun& run : line.runs)
            p.drawGlyphRun(at, run);
    }
}

void OruText::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::LayoutDirectionChange)
        forget();
    QWidget::changeEvent(event);
}

} // namespace oru
