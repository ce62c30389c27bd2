#pragma once

#include "app/shell/controls/press.h"

namespace oru {

class OruText;
class OruSpinner;

struct SoftButtonOptions {
    QString label;
    std::function<void()> onTap = {};
    double height = 32;
    bool busy = false;
};

// The quiet outlined button. Busy: a small spinner instead of the label, taps ignored, full opacity.
// Without an action: half opacity.
class SoftButton : public Press {
    Q_OBJECT
public:
    explicit SoftButton(SoftButtonOptions options, QWidget* parent = nullptr);

    void setBusy(bool busy);
    // A new label for the button and for assistive technology.
    void setLabel(const QString& label);
    void setText(const QString& label) { setLabel(label); }
    QString text() const { return m_options.label; }
    bool isBusy() const { return m_options.busy; }
    void setAction(std::function<void()> onTap);

private:
    void refresh();

    SoftButtonOptions m_options;
    OruText* m_text;
    OruSpinner* m_spinner;
};

} // namespace oru
