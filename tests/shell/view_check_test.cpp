// The view check's rule for vertical placement: what a row centres, a control's one line of text, and texts
// that share a line.
#include "app/shell/app_icon.h"
#include "app/shell/big_button.h"
#include "app/shell/flow_layout.h"
#include "app/shell/oru_icons.h"
#include "app/shell/oru_text.h"
#include "app/shell/press.h"
#include "shell/kit_fixture.h"
#include "support/view_check.h"

#include <QHBoxLayout>

namespace oru::test {
namespace {

// A square drawn in the middle of its box, as a chevron or a value marker is.
QWidget* marker()
{
    auto* w = new QWidget;
    w->setFixedSize(12, 12);
    w->setAutoFillBackground(true);
    return w;
}

// A 48 px row: a title and a chevron, each placed as asked.
QWidget* settingsRow(Qt::Alignment title, Qt::Alignment chevron)
{
    auto* row = new QWidget;
    row->setFixedHeight(48);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new OruText(QStringLiteral("Software updates")), 1, title);
    line->addWidget(marker(), 0, chevron);
    return row;
}

QStringList alignmentFaults(QWidget* window)
{
    QStringList out;
    for (const QString& fault : checkView(window).faults)
        if (fault.contains(QLatin1String("middle")) || fault.contains(QLatin1String("baseline")))
            out << fault;
    return out;
}

TEST(ViewCheckAlignment, RowsControlsAndSharedLines)
{
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        bool fault;
    };
    const Case cases[] = {
        {"a title at the top of a row that centres its chevron",
         [] { return settingsRow({}, Qt::AlignVCenter); }, true},
        {"a title centred beside its centred chevron",
         [] { return settingsRow(Qt::AlignVCenter, Qt::AlignVCenter); }, false},
        {"a row that centres nothing keeps its items where they are",
         [] { return settingsRow({}, Qt::AlignTop); }, false},
        {"a button's label at its top",
         [] {
             auto* label = new OruText(QStringLiteral("Keep it on"));
             auto* press = new Press(
                 label, [] {}, QStringLiteral("Keep it on"));
             press->setFixedHeight(36);
             return static_cast<QWidget*>(press);
         },
         true},
        {"a button's label in its middle",
         [] {
             auto* label = new OruText(QStringLiteral("Keep it on"));
             label->setAlignment(Qt::AlignCenter);
             auto* press = new Press(
                 label, [] {}, QStringLiteral("Keep it on"));
             press->setFixedHeight(36);
             return static_cast<QWidget*>(press);
         },
         false},
        {"a link raised above the sentence's baseline",
         [] {
             auto* sentence = new QWidget;
             auto* flow = new FlowLayout(sentence, 4);
             flow->setContentsMargins(0, 0, 0, 0);
             // The words sit 3 px lower in their cell than the link in its own.
             auto* words = new QWidget;
             auto* column = new QVBoxLayout(words);
             column->setContentsMargins(0, 3, 0, 0);
             column->addWidget(new OruText(QStringLiteral("I agree to the")));
             flow->addWidget(words);
             flow->addWidget(new Press(
                 new OruText(QStringLiteral("Terms")), [] {}, QStringLiteral("Terms")));
             return sentence;
         },
         true},
        {"a link on the sentence's baseline",
         [] {
             auto* sentence = new QWidget;
             auto* flow = new FlowLayout(sentence, 4);
             flow->setContentsMargins(0, 0, 0, 0);
             flow->addWidget(new OruText(QStringLiteral("I agree to the")));
             flow->addWidget(new Press(
                 new OruText(QStringLiteral("Terms")), [] {}, QStringLiteral("Terms")));
             return sentence;
         },
         false},
        {"the labels of stacked buttons side by side, their icons of different sizes",
         [] {
             auto* pair = new QWidget;
             auto* line = new QHBoxLayout(pair);
             line->setContentsMargins(0, 0, 0, 0);
             line->addWidget(new BigButton({.label = QStringLiteral("Connect a phone"),
                                            .accent = true,
                                            .icon = new OruIcon(OruIcons::qr(), 20, ColorRole::OnAccent),
                                            .height = 64,
                                            .horizontal = false}),
                             1);
             line->addWidget(new BigButton({.label = QStringLiteral("Open Oru"),
                                            .icon = new OruAppIcon(22, 6),
                                            .height = 64,
                                            .horizontal = false}),
                             1);
             return pair;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitWindow win;
        win.put(c.make());
        win.layout->addStretch(1);
        win.show();
        const QStringList faults = alignmentFaults(win.window.get());
        EXPECT_EQ(!faults.isEmpty(), c.fault) << faults.join("\n").toStdString();
    }
}

} // namespace
} // namespace oru::test
