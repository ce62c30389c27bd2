#pragma once

#include <QWidget>

namespace oru {

class DesktopState;
class Hero;

// The main window when no server runs: why, and "Try again".
class NotRunningView : public QWidget {
    Q_OBJECT
public:
    explicit NotRunningView(DesktopState& state, QWidget* parent = nullptr);

private:
    void refresh();

    DesktopState& m_state;
    Hero* m_hero;
};

} // namespace oru
