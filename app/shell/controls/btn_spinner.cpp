/*
 * Swaps a push button's label for a spinner and back. The spinner is created on the first busy
 * call and found again as a direct child later, so no separate state is kept.
 */
#include "btn_spinner.h"

#include "app/shell/controls/loader.h"
#include "app/shell/look/look.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace oru {

BtnSpinner::BtnSpinner(QWidget* parent) : QWidget(parent)
{
    setFixedSize(18, 18);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* loader = new OruLoader(18, faded(QColor(Qt::white), 0.7), QStringLiteral("Working"), this);
    layout->addWidget(loader);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void showButtonBusy(QPushButton* button, bool busy, const QString& label)
{
    auto* spinner = button->findChild<BtnSpinner*>(QString(), Qt::FindDirectChildrenOnly);
    if (!spinner && busy) {
        spinner = new BtnSpinner(button);
        auto* centre = new QHBoxLayout(button);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addWidget(spinner, 0, Qt::AlignCenter);
    }
    if (busy) {
        // The label is set only long enough to measure it: its size hint becomes the minimum
        // width, so clearing the text does not shrink the button.
        button->setText(label);
        button->setMinimumWidth(button->sizeHint().width());
        button->setText(QString());
    } else {
        button->setMinimumWidth(0);
        button->setText(label);
    }
    if (spinner)
        spinner->setVisible(busy);
}

} // namespace oru
