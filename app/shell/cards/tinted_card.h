#pragma once

#include <QWidget>

namespace oru {

// The colour a tinted card is drawn in, resolved from the form theme at paint time.
enum class CardTint { plain, error, secondary, tertiary };

// A rounded card tinted and bordered in one of the theme's colours.
class TintedCard : public QWidget {
    Q_OBJECT
public:
    explicit TintedCard(CardTint tint, double radius = 12, QWidget* parent = nullptr);
    void setTint(CardTint tint);
    CardTint tint() const { return m_tint; }
    // A thicker border (a file dragged over the card, for instance).
    void setEmphasis(bool emphasis);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CardTint m_tint;
    double m_radius;
    bool m_emphasis = false;
};

} // namespace oru
