#pragma once

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QVariantAnimation;

namespace oru {

class OruAppIcon;
class OruIcon;
class OruLoader;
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

// The colour a tinted card is drawn in, resolved from the form theme at paint time.
enum class CardTint { plain, error, secondary, tertiary };

// A rounded card tinted and bordered in one of the theme's colours.
class TintedCard : public QWidget {
    Q_OBJECT
public:
    explicit TintedCard(CardTint tint, double radius = 12, QWidget* parent = nullptr);
    void setTint(CardTint tint);
    CardTint tint() const { return m_tint; }
    // A thicker border (a file dragged over the card, for instance).
    void setEmphasis(bool emphasis);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CardTint m_tint;
    double m_radius;
    bool m_emphasis = false;
};

// The error icon and one line in the theme's error colour, 12 px below what comes before it. Hidden while
// there is no text.
class StepErrorLine : public QWidget {
    Q_OBJECT
public:
    explicit StepErrorLine(const std::optional<QString>& text = std::nullopt, QWidget* parent = nullptr);
    void setText(const std::optional<QString>& text);
    QString text() const;

private:
    OruText* m_text;
};

// A filled button's spinner while it is busy: 18 by 18, white at 70 %.
class BtnSpinner : public QWidget {
    Q_OBJECT
public:
    explicit BtnSpinner(QWidget* parent = nullptr);
};

// A filled button of a form dialog: its label, or while busy the spinner in its middle at the label's width.
void showButtonBusy(QPushButton* button, bool busy, const QString& label);

// A check mark, download or phone icon (18 px) and its text: one row of a summary.
class DoneRow : public QWidget {
    Q_OBJECT
public:
    DoneRow(const QString& svg, bool done, const QString& text, QWidget* parent = nullptr);
    QString text() const;
    bool isDone() const { return m_done; }

private:
    bool m_done;
    OruText* m_text;
};

// The wizard's progress: one dot per step of the present way; the current one long.
class StepDots : public QWidget {
    Q_OBJECT
public:
    explicit StepDots(QWidget* parent = nullptr);
    void set(int count, int current);
    int count() const { return m_count; }
    int current() const { return m_current; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count = 0;
    int m_current = -1;
    int m_from = -1; // the current dot before the last change, for the animation
    double m_t = 1;
    QPointer<QVariantAnimation> m_animation;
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

// A body whose content is made again whenever what it shows changes (steps without text fields).
class RemadeBody {
public:
    explicit RemadeBody(QWidget* owner) : m_owner(owner)
    {
        m_layout = new QVBoxLayout(owner);
        m_layout->setContentsMargins(0, 0, 0, 0);
    }
    template <typename Fill> void show(const QString& key, Fill fill)
    {
        if (m_content && key == m_key)
            return;
        m_key = key;
        if (m_content) {
            m_content->hide();
            m_content->deleteLater();
        }
        m_content = new QWidget(m_owner);
        auto* column = new QVBoxLayout(m_content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        fill(column, m_content.data());
        m_layout->addWidget(m_content);
        m_content->show(); // the body may be on screen already
    }

private:
    QWidget* m_owner;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_content;
    QString m_key;
};

// A hidden text field for a password: bullets, no predictions, no smart punctuation.
QLineEdit* secretField(QWidget* parent);

} // namespace oru
