#pragma once

class QLayout;
class QWidget;

namespace oru {

// Showing a widget inside a shown one lays out every layout above it at once, so widgets added and shown one
// by one would lay out the whole column once each: a long list would hold the window. While a hold lasts, the
// host's layout is left alone; when it ends, the host and the widgets above it are grown to the height they
// now need, inside out, and laid out once. Grown first, because laid out in its old height each of them would
// squeeze every widget shown and move it back once the one above had grown: all the rows of a long list,
// twice over. A host that is not shown needs no hold (nothing is laid out until it shows).
class LayoutHold {
public:
    explicit LayoutHold(QWidget* host);
    ~LayoutHold();
    LayoutHold(const LayoutHold&) = delete;
    LayoutHold& operator=(const LayoutHold&) = delete;

private:
    QLayout* m_layout = nullptr;
};

} // namespace oru
