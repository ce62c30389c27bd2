/*
 * Shows the away-from-home switch in a tile with a confirmation below it that is hidden until
 * needed. The switch reports turning on to the caller straight away, but turning off only opens
 * the confirmation, and its "Turn off" button is what reports false. The row never decides the
 * setting itself: the caller hears of the wish through onChanged and brings the resulting value
 * back with setAway.
 */
#include "away_row.h"

#include "app/shell/cards/tile.h"
#include "app/shell/controls/accent_button.h"
#include "app/shell/controls/oru_switch.h"
#include "app/shell/controls/press.h"
#include "app/shell/controls/rounded_fill.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace oru {

namespace {

const QString kAwayTitle = QStringLiteral("Away-from-home access");

} // namespace

// Only onChanged is moved out of the options here, so options.away can still be read below.
AwayRow::AwayRow(AwayRowOptions options, QWidget* parent)
    : QWidget(parent), m_onChanged(std::move(options.onChanged))
{
    const Look look(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* tile = new Tile(nullptr, {.strong = false, .radius = 18});
    outer->addWidget(tile);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new OruIcon(OruIcons::link(), 18, ColorRole::Text), 0, Qt::AlignVCenter);
    row->addWidget(new OruText(kAwayTitle, look.ui(13.5, {.weight = 500})), 1, Qt::AlignVCenter);
    // With no known value the switch is built as off and then hidden, so that off is never shown
    // as if it were the setting.
    m_switch = new OruSwitch(
        options.away.value_or(false),
        [this](bool on) {
            if (on) {
                if (m_onChanged) {
                    // The handler runs from a local copy because it may replace or delete this
                    // row, which would destroy m_onChanged in the middle of its own call.
                    auto action = m_onChanged;
                    action(true);
                }
            } else {
                setConfirming(true);
            }
        },
        kAwayTitle);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    tile->contentLayout()->addLayout(row);
    // Only once it has a parent: a parentless widget that is shown opens as a window of its own, and that
    // stray window took the focus from the quick panel, which then hid itself.
    m_switch->setVisible(options.away.has_value());

    m_confirmation = new QWidget;
    auto* column = new QVBoxLayout(m_confirmation);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(4);
    column->addWidget(
        new OruText(QStringLiteral("Turn off away-from-home access?"), look.ui(13, {.weight = 600})));
    column->addWidget(
        new OruText(QStringLiteral("Family members who are away from home will lose their connection "
                                   "to Oru until they're back on your home Wi-Fi."),
                    look.ui(12.5, {.role = ColorRole::Sub})));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 6, 0, 0);
    buttons->setSpacing(8);
    // The leading stretch takes the spare width and pushes both buttons to the trailing edge.
    buttons->addStretch();
    auto* keepBox = new OutlinedBox(10);
    auto* keepLayout = new QHBoxLayout(keepBox);
    keepLayout->setContentsMargins(12, 0, 12, 0);
    auto* keepText = new OruText(QStringLiteral("Keep it on"), look.ui(12.5, {.weight = 600}));
    keepText->setWrap(false);
    // The Press around this text carries the same words as its name, so the label is hidden to
    // keep them from being read twice.
    keepText->setAccessibleHidden(true);
    keepLayout->addWidget(keepText, 0, Qt::AlignVCenter);
    auto* keep = new Press(
        keepBox, [this] { setConfirming(false); }, QStringLiteral("Keep it on"));
    // The same height as the "Turn off" button beside it.
    keep->setFixedHeight(30);
    buttons->addWidget(keep);
    buttons->addWidget(new AccentButton({.label = QStringLiteral("Turn off"),
                                         .onTap =
                                             [this] {
                                                 // The confirmation closes before the caller is told:
                                                 // the handler may delete the row, so nothing of the
                                                 // row is touched after the call.
                                                 setConfirming(false);
                                                 if (m_onChanged) {
                                                     auto action = m_onChanged;
                                                     action(false);
                                                 }
                                             },
                                         .height = 30,
                                         .radius = 10}));
    column->addLayout(buttons);
    tile->contentLayout()->addWidget(m_confirmation);
    // Hidden only after the layout has given it a parent. A hidden widget takes no room in a
    // layout, so the tile stays one line high until setConfirming shows it.
    m_confirmation->setVisible(false);
}

void AwayRow::setAway(std::optional<bool> away)
{
    // An unknown value hides the switch and leaves its last position alone; the next known value
    // shows it again and sets it.
    m_switch->setVisible(away.has_value());
    if (away)
        m_switch->setValue(*away);
}

void AwayRow::setConfirming(bool confirming)
{
    // The flag is kept apart from the widget's visibility, since isVisible() is also false
    // whenever the row or its window is hidden.
    m_confirming = confirming;
    m_confirmation->setVisible(confirming);
}

} // namespace oru
