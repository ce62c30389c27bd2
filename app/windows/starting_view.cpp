/*
 * Lays out a centered group with the hero above a row holding a spinner and the given line of
 * text. Everything happens once in the constructor, and the line can't be changed later.
 */
#include "starting_view.h"

#include "app/shell/controls/loader.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "app/windows/main_blocks.h"
#include "app/windows/main_texts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace oru {

StartingView::StartingView(const QString& line, QWidget* parent) : QWidget(parent)
{
    setAccessibleName(line);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kViewMargins);
    auto* group = new QWidget;
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(18);
    groupLayout->addWidget(new Hero(QStringLiteral("Oru Server")));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // This stretch and the one after the text share the spare width equally, which keeps spinner
    // and text together in the middle.
    row->addStretch();
    auto* spinner = new OruSpinner(ColorRole::Sub);
    spinner->setFixedSize(15, 15);
    row->addWidget(spinner, 0, Qt::AlignVCenter);
    auto* text = new OruText(line, Look(false).ui(13, {.role = ColorRole::Sub}));
    // Without wrapping, the line stays one row high beside the 15 px spinner.
    text->setWrap(false);
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addStretch();
    groupLayout->addLayout(row);
    placeAThirdDown(this, group);
}

} // namespace oru
