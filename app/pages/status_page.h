#pragma once

#include "app/pages/page_parts.h"
#include "engine/value.h"

#include <QWidget>
#include <functional>
#include <memory>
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
// to the companion app, a server update and today's activity. Each change of the view model updates
// only the parts whose data changed.
class StatusPage : public QWidget, public KeptPage {
    Q_OBJECT
public:
    // `model` gives the view model to draw; by default the bridge's own.
    explicit StatusPage(ShellBridge& bridge, std::function<Value()> model = {}, QWidget* parent = nullptr);
    ~StatusPage() override;

    // Draws the page again from the view model.
    void redraw();

protected:
    void returned() override { redraw(); }

private:
    // The page's parts, top to bottom.
    void addHealthCard(std::vector<PagePart>& parts, const Value& model, const Value& health,
                       const QString& kind, bool oneProblem);
    void addPull(std::vector<PagePart>& parts, const Value& model);
    void addProblems(std::vector<PagePart>& parts, const Value& problems);
    void addButtons(std::vector<PagePart>& parts);
    void addUpdate(std::vector<PagePart>& parts, const Value& model);
    void addToday(std::vector<PagePart>& parts, const Value& model);
    void fix(const QString& action);
    QCoro::Task<> fixNow(QString action);
    QCoro::Task<> updateServer();

    ShellBridge& m_bridge;
    std::function<Value()> m_model;
    std::unique_ptr<PartColumn> m_parts;
};

} // namespace oru
