#pragma once

#include "app/shell/look/look.h"

#include <QWidget>

namespace oru {

class OruText;

// The words and tones of a Nook's state.
struct NookStateLook {
    QString words;
    ColorRole text;
    ColorRole dot;
};
NookStateLook nookStateLook(const QString& state);

// A small dot and the Nook's state in its tone.
class StateLine : public QWidget {
    Q_OBJECT
public:
    explicit StateLine(const QString& state, QWidget* parent = nullptr);

    QString words() const;
    ColorRole dotRole() const { return m_dot; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OruText* m_text;
    ColorRole m_dot;
};

} // namespace oru
