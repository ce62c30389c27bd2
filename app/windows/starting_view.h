#pragma once

#include <QWidget>

namespace oru {

// The main window while the local server is probed or started: the hero and one line with a spinner.
class StartingView : public QWidget {
    Q_OBJECT
public:
    explicit StartingView(const QString& line, QWidget* parent = nullptr);
};

} // namespace oru
