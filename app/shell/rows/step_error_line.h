#pragma once

#include <QString>
#include <QWidget>
#include <optional>

namespace oru {

class OruText;

// The error icon and one line in the theme's error colour, 12 px below what comes before it. Hidden while
// there is no text.
class StepErrorLine : public QWidget {
    Q_OBJECT
public:
    explicit StepErrorLine(const std::optional<QString>& text = std::nullopt, QWidget* parent = nullptr);
    void setText(const std::optional<QString>& text);
    QString text() const;

private:
    OruText* m_text;
};

} // namespace oru
