#pragma once

#include "app/shell/controls/press.h"
#include "engine/value.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace oru {

class OruText;

// A filter chip: its label and a small chevron in a rounded outline. Read aloud as "Filter: <label>".
class FilterChip : public Press {
    Q_OBJECT
public:
    explicit FilterChip(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    void setText(const QString& label);
    QString text() const;

private:
    OruText* m_text;
};

// One entry of a chip's menu: its label and the value it stands for (null: "all" or "everyone").
struct MenuChoice {
    Value value;
    QString label;
};

// The pop-up list under a chip. A choice, also the one already selected, answers its value; closing the
// menu any other way answers nothing. It answers exactly once and then goes away.
class ChoiceMenu : public QWidget {
    Q_OBJECT
public:
    using Done = std::function<void(std::optional<Value> chosen)>;

    // Opens below `anchor` (its bottom-left corner, 4 lower); the current value is drawn bold.
    static ChoiceMenu* open(QWidget* anchor, const Value& current, const std::vector<MenuChoice>& choices,
                            Done done);

    // The open menu under `owner`, if any.
    static ChoiceMenu* openUnder(const QWidget* owner);

    void choose(const Value& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ChoiceMenu(QWidget* owner, Done done);
    void finish(std::optional<Value> chosen);

    Done m_done;
};

} // namespace oru
