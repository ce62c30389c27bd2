#pragma once

class QLineEdit;
class QWidget;

namespace oru {

// A hidden text field for a password: bullets, no predictions, no smart punctuation.
QLineEdit* secretField(QWidget* parent);

} // namespace oru
