#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;

namespace oru {

class BtnSpinner;
class OruText;

// What a wizard step shows in its card. The body is the step's own view; the rest is rebuilt in place.
struct Panel {
    QString title;
    QString text;
    std::optional<QString> primaryLabel;
    std::function<void()> primary; // none: the filled button shows but is disabled
    std::optional<QString> secondaryLabel;
    std::function<void()> secondary;
    std::optional<QString> linkLabel;
    std::function<void()> link;
    bool busy = false;
    bool hero = false;
};

// The card of a wizard step: the hero icon, title, text, the step's body and its buttons.
class StepCard : public QWidget {
    Q_OBJECT
public:
    StepCard(QWidget* body, QWidget* parent = nullptr);

    // Rebuilds everything but the body in place.
    void apply(const Panel& panel);

    QWidget* body() const { return m_body; }
    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* secondaryButton() const { return m_secondary; }
    QPushButton* linkButton() const { return m_link; }
    const Panel& panel() const { return m_panel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Panel m_panel;
    QWidget* m_body;
    QWidget* m_heroBox;
    OruText* m_title;
    OruText* m_text;
    QPushButton* m_primary;
    BtnSpinner* m_spinner;
    QPushButton* m_secondary;
    QPushButton* m_link;
};

} // namespace oru
