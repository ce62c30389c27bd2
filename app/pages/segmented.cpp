/*
 * Lays out one pressable segment per option and paints the shared track and the selected segment's
 * face behind them. The constructor keeps each key with its press, and painting later finds the
 * one whose key equals the stored value and takes its position from the layout. The value is set
 * once, in the constructor.
 */
#include "segmented.h"

#include "app/shell/controls/press.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/focus/focus_landing.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace oru {

Segmented::Segmented(QString value, std::vector<std::pair<QString, QString>> options,
                     std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent), m_value(std::move(value))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    const Look look = Look::of(this);
    for (const auto& [key, label] : options) {
        const bool selected = key == m_value;
        auto* text =
            new OruText(label, look.ui(12, {.role = ColorRole::Text, .weight = selected ? 600 : 400}));
        text->setWrap(false);
        // The press below is given the words itself, so the text inside it is hidden from
        // assistive technology.
        text->setAccessibleHidden(true);
        text->setAlignment(Qt::AlignCenter);
        auto* pad = new QWidget;
        auto* padding = new QHBoxLayout(pad);
        padding->setContentsMargins(12, 4, 12, 4);
        padding->addWidget(text);
        // The callback holds its own copies of the key and the handler, because the options are
        // gone once the constructor returns.
        auto* press = new Press(
            pad,
            [onChanged, key = key] {
                // Calling an empty std::function throws, so a row built without a handler ignores
                // taps.
                if (onChanged)
                    onChanged(key);
            },
            label + QStringLiteral(" appearance"));
        // Read as selected by assistive technology, as the dashboard's tabs are.
        press->setProperty(kSelectedProperty, selected);
        press->setProperty(kChangesSettingProperty, true);
        row->addWidget(press);
        m_segments.emplace_back(key, press);
    }
}

Press* Segmented::segment(const QString& key) const
{
    // The first match wins; a key that isn't among the options gives null.
    for (const auto& [k, press] : m_segments)
        if (k == key)
            return press;
    return nullptr;
}

void Segmented::paintEvent(QPaintEvent*)
{
    const Look look = Look::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor track = look.text();
    track.setAlphaF(0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    // Qt paints a parent before its children, so this face ends up under the label. A value that
    // matches no key leaves just the track.
    for (const auto& [key, press] : m_segments) {
        if (key != m_value)
            continue;
        // Raised: a lighter face with a faint edge, visible on either theme.
        QColor raised = look.dark ? QColor(0xFF, 0xFF, 0xFF, 48) : QColor(Qt::white);
        QColor edge = look.text();
        edge.setAlphaF(0.12);
        p.setPen(QPen(edge, 0.5));
        p.setBrush(raised);
        p.drawRoundedRect(QRectF(press->geometry()), 6, 6);
    }
}

} // namespace oru
