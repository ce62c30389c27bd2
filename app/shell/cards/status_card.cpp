/*
 * Shows a server's state in a tile whose body is thrown away and built afresh for each view model.
 * The constructor sets up the tile, builds the first body and puts the optional trailing view
 * under it; setViewModel then swaps only the body, so the trailing view lives on. The title, line
 * and chip getters answer from what the latest rebuild made.
 */
#include "status_card.h"

#include "app/shell/cards/status_dot.h"
#include "app/shell/cards/tile.h"
#include "app/shell/frame/vm_reader.h"
#include "app/shell/layout/flow_layout.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace oru {

namespace {

// A rounded label for one chip text. Its colour is looked up at each paint, so a repaint is enough
// to follow a change of look.
class Chip : public QWidget {
public:
    explicit Chip(const QString& text)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(9, 3, 9, 3);
        auto* label = new OruText(text, Look(false).ui(11.5, {.weight = 500}));
        label->setWrap(false);
        layout->addWidget(label);
        setAccessibleName(text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Look::of(this).c(0x1214161E, 0x17FFFFFF));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

} // namespace

StatusCard::StatusCard(StatusCardOptions options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_tile = new Tile(nullptr, {.strong = true, .radius = 20});
    outer->addWidget(m_tile);
    m_tile->contentLayout()->setSpacing(0);
    rebuild();
    // Added after the first rebuild, so it lands below the body. Its spacing is added just once,
    // since later bodies take the first one's place.
    if (m_options.trailing) {
        m_tile->contentLayout()->addSpacing(10);
        m_tile->contentLayout()->addWidget(m_options.trailing);
    }
}

void StatusCard::setViewModel(const Value& viewModel)
{
    m_options.viewModel = viewModel;
    rebuild();
}

QString StatusCard::title() const
{
    return m_title->text();
}

std::optional<QString> StatusCard::line() const
{
    if (!m_line)
        return std::nullopt;
    return m_line->text();
}

void StatusCard::rebuild()
{
    const VmReader vm(m_options.viewModel);
    // An object under "health" wins even when it is empty; "status" is looked at only when health
    // is not an object. With neither, the reader stays empty and the reads below rely on their
    // fallbacks, a "good" dot and the title "Oru Server".
    VmReader source;
    if (vm.value("health").is_object())
        source = vm.map("health");
    else if (vm.value("status").is_object())
        source = vm.map("status");

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const Look look(false);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    // The dot belongs to the body, so a pointer taken from dot() must not be kept across
    // setViewModel. The same goes for the labels.
    m_dot = new StatusDot(9, 4, source.text("kind", QStringLiteral("good")));
    head->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_title =
        new OruText(source.text("title", QStringLiteral("Oru Server")), look.serif(m_options.titleSize));
    head->addWidget(m_title, 1);
    column->addLayout(head);

    // Cleared first because the old label goes away with the old body; line() takes null to mean
    // that no line is shown.
    m_line = nullptr;
    if (m_options.showLine) {
        column->addSpacing(4);
        m_line = new OruText(source.text("line"), look.ui(13, {.role = ColorRole::Sub, .height = 1.45}));
        column->addWidget(m_line);
    }

    // Filled only when chips are shown, so chips() is empty otherwise, whatever the view model
    // holds.
    m_chips.clear();
    if (m_options.showChips) {
        for (const Value& chip : source.list("chips"))
            m_chips << textOf(chip);
        if (!m_chips.isEmpty()) {
            column->addSpacing(10);
            auto* wrap = new QWidget;
            auto* flow = new FlowLayout(wrap, 6);
            for (const QString& text : m_chips)
                flow->addWidget(new Chip(text));
            column->addWidget(wrap);
        }
    }

    if (m_body) {
        // replaceWidget keeps the position in the layout and returns the old layout item, which
        // the caller must delete. It does not delete the old widget: that waits for the event
        // loop, so the widget is hidden at once to keep it from showing along with the new body.
        delete m_tile->contentLayout()->replaceWidget(m_body, body);
        m_body->deleteLater();
        m_body->hide();
    } else {
        m_tile->contentLayout()->insertWidget(0, body);
    }
    m_body = body;
}

} // namespace oru
