/*
 * Lays out a badge, the wording with an optional link, and the update button in one row on a Tile.
 * The view model is read once, in the constructor, so a change of version or progress shows only
 * in a new card or through a change made on the button itself.
 */
#include "update_card.h"

#include "app/shell/cards/tile.h"
#include "app/shell/controls/accent_button.h"
#include "app/shell/controls/press.h"
#include "app/shell/frame/vm_reader.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace oru {

UpdateBadge::UpdateBadge(double side, double radius, double arrow)
    : m_side(side), m_radius(radius), m_arrow(arrow)
{
    // Widget sizes are whole numbers, so a fractional side is rounded up (40.5 gives 41) while
    // painting keeps the exact side; the square is never cut off.
    setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
}

void UpdateBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0xFF2A5A4A));
    p.drawRoundedRect(QRectF(0, 0, m_side, m_side), m_radius, m_radius);
    // Centres the arrow: a side of 40 with an arrow of 19 leaves 10.5 on each edge.
    const double inset = (m_side - m_arrow) / 2;
    paintIcon(p, OruIcons::download(), QRectF(inset, inset, m_arrow, m_arrow), Qt::white);
}

UpdateCard::UpdateCard(UpdateCardOptions options, QWidget* parent) : QWidget(parent)
{
    const Look look(false);
    const VmReader vm(options.viewModel);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* tile = new Tile(nullptr, {.strong = false, .radius = 18});
    outer->addWidget(tile);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new UpdateBadge(options.badgeSize, 12, 19), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new OruText(QStringLiteral("Server update available"), look.ui(13.5, {.weight = 600})));
    // The version is optional; without it the sentence is worded so that no gap shows.
    const auto version = vm.optText("updateVersion");
    m_version =
        new OruText(version ? QStringLiteral("Version ") + *version + QStringLiteral(" is ready to install.")
                            : QStringLiteral("A new version is ready to install."),
                    look.ui(12.5, {.role = ColorRole::Sub}));
    texts->addWidget(m_version);
    // Without a callback the link is not built and whatsNewLink() returns null.
    if (options.onWhatsNew) {
        const QString whatsNew = QStringLiteral("What’s new");
        auto* link = new OruText(whatsNew, look.ui(12.5, {.role = ColorRole::Link, .weight = 600}));
        link->setWrap(false);
        link->setAccessibleHidden(true);
        m_whatsNew = new Press(link, options.onWhatsNew, whatsNew);
        m_whatsNew->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        texts->addWidget(m_whatsNew, 0, Qt::AlignLeft);
    }
    row->addLayout(texts, 1);

    // While an update runs the button gets an empty action, so a second tap cannot start another;
    // it looks the same and only its label tells the state.
    const bool updating = vm.flag("updating");
    m_button =
        new AccentButton({.label = updating ? QStringLiteral("Updating…") : QStringLiteral("Update now"),
                          .onTap = updating ? std::function<void()>() : options.onUpdate,
                          .height = 30,
                          .radius = 10});
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    tile->contentLayout()->addLayout(row);
}

QString UpdateCard::versionLine() const
{
    return m_version->text();
}

} // namespace oru
