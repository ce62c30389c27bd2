#pragma once

#include "engine/value.h"

#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace oru {

class ShellBridge;

// One problem of the server's health, with the button that fixes it when a fix exists.
class ProblemCard : public QWidget {
    Q_OBJECT
public:
    ProblemCard(const Value& problem, std::function<void()> fix, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The dashboard's home: health, problems and their fixes, the download being watched, the way to a phone and
// to the companion app, a server update and today's activity. Drawn again from the view model on each change.
class StatusPage : public QWidget {
    Q_OBJECT
public:
    // `model` gives the view model to draw; by default the bridge's own.
    explicit StatusPage(ShellBridge& bridge, std::function<Value()> model = {}, QWidget* parent = nullptr);

    // Draws the page again from the view model.
    void redraw();

private:
    void fix(const QString& action);
    QCoro::Task<> fixNow(QString action);
    QCoro::Task<> updateServer();

    ShellBridge& m_bridge;
    std::function<Value()> m_model;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
};

} // namespace oru
