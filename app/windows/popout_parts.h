#pragma once

#include <QScrollArea>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace oru {

class Look;
class OruText;

// The scrolling body of both pop-out views: 16 at the sides, 2 above, 22 below, and the last few pixels at
// the bottom fade out so rows leave the window softly.
class PopoutScroll : public QScrollArea {
    Q_OBJECT
public:
    explicit PopoutScroll(QWidget* parent = nullptr);
    // Where the children go, top to bottom.
    QVBoxLayout* column() const { return m_column; }

private:
    QVBoxLayout* m_column;
};

// The filled pill in the accent colour. Without an action it keeps its full colour and simply does nothing.
QWidget* accentPill(const QString& label, std::function<void()> onTap = {});
// The same pill with a new label and action, in place.
void setAccentPill(QWidget* pill, const QString& label, std::function<void()> onTap);

// `child` under a hairline rule: `pad` above and below, except that a pad of exactly 6 leaves none below.
class HairlineBox : public QWidget {
    Q_OBJECT
public:
    explicit HairlineBox(QWidget* child, int pad = 8, QWidget* parent = nullptr);
    static QColor ruleColor(const Look& look);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A view's text that assistive technology reads as a heading.
void markAsHeading(OruText* text);

} // namespace oru
