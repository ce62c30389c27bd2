#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace oru {

class OruSwitch;
class Press;

struct SwitchRowOptions {
    QString title;
    std::optional<QString> subtitle = std::nullopt;
    // None while the state is not known: no switch, but its space is kept.
    std::optional<bool> value = std::nullopt;
    // None: the switch is drawn at half opacity and cannot be changed.
    std::function<void(bool)> onChanged = {};
    std::function<void()> onInfo = {};
};

// A settings row with an on/off switch and an optional info button.
class SwitchRow : public QWidget {
    Q_OBJECT
public:
    explicit SwitchRow(SwitchRowOptions options, QWidget* parent = nullptr);

    OruSwitch* switchControl() const { return m_switch; }
    Press* infoButton() const { return m_info; }
    QWidget* switchSlot() const { return m_slot; }

private:
    OruSwitch* m_switch = nullptr;
    Press* m_info = nullptr;
    QWidget* m_slot = nullptr;
};

struct LineRowOptions {
    QString title;
    std::optional<QString> subtitle = std::nullopt;
    QWidget* trailing = nullptr;
};

// A settings row with free content at its end.
class LineRow : public QWidget {
    Q_OBJECT
public:
    explicit LineRow(LineRowOptions options, QWidget* parent = nullptr);
};

// A tile of rows with hairline dividers between neighbours.
class Group : public QWidget {
    Q_OBJECT
public:
    explicit Group(std::vector<QWidget*> children, bool strong = false, QWidget* parent = nullptr);

    int dividerCount() const { return m_dividers; }

private:
    int m_dividers = 0;
};

// The caption over a group, with an optional text at its right end.
class SectionLabel : public QWidget {
    Q_OBJECT
public:
    explicit SectionLabel(const QString& text, std::optional<QString> trailing = std::nullopt,
                          QWidget* parent = nullptr);
};

// A hairline: 1 high, a 0.5 line in the divider colour.
class Hairline : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(QWidget* parent = nullptr);
    QColor color() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace oru
