#pragma once

#include <QWidget>
#include <functional>
#include <optional>

namespace oru {

class Press;

struct SubPageHeaderOptions {
    QString backTo;
    std::function<void()> onBack = {};
    QString title;
    std::optional<QString> subtitle = std::nullopt;
};

// The head of a page reached from another: a back link ("Back to <page>"), the title, an optional line.
class SubPageHeader : public QWidget {
    Q_OBJECT
public:
    explicit SubPageHeader(SubPageHeaderOptions options, QWidget* parent = nullptr);

    Press* backLink() const { return m_back; }

private:
    Press* m_back;
};

} // namespace oru
