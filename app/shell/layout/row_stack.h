#pragma once

#include <QVBoxLayout>
#include <vector>

namespace oru {

// A column that, given the height its items ask for, stacks them top to bottom at exactly those heights in
// one pass. A plain column shares out the room again whatever it is given, and with a few hundred rows of
// near-equal heights that takes milliseconds on every layout pass (a page shown again, rows coming in).
// Given any other height, or spacing left to the style, it lays out as a plain column does.
class RowStack : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;

    void setGeometry(const QRect& rect) override;

private:
    // Each item's height at `width`, or none when the items don't fill `height` exactly.
    bool stackedHeights(int width, int height, std::vector<int>& heights, std::vector<int>& gaps) const;
};

} // namespace oru
