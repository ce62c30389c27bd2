#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

namespace oru {

// A filled button's spinner while it is busy: 18 by 18, white at 70 %.
class BtnSpinner : public QWidget {
    Q_OBJECT
public:
    explicit BtnSpinner(QWidget* parent = nullptr);
};

// A filled button of a form dialog: its label, or while busy the spinner in its middle at the label's width.
void showButtonBusy(QPushButton* button, bool busy, const QString& label);

} // namespace oru
