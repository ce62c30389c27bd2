#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class AccentButton;
class SoftButton;

struct GlassDialogOptions {
    QString title;
    QString body;
    // None: no cancel button (the 8 of space before the confirm button stays).
    std::optional<QString> cancelLabel = std::nullopt;
    // Empty: no row of buttons at all.
    QString confirmLabel;
    std::function<void()> onCancel = {};
    std::function<void()> onConfirm = {};
    // Shown under the body: a field, a row of buttons, a small table.
    QWidget* content = nullptr;
    // A small spinner before the title, for a dialog that waits on something.
    bool busy = false;
    int cardWidth = 372;
};

// The floating glass card of the kit's dialogs. It only draws; GlassModal shows it and closes it.
class GlassDialog : public QWidget {
    Q_OBJECT
public:
    explicit GlassDialog(GlassDialogOptions options, QWidget* parent = nullptr);

    SoftButton* cancelButton() const { return m_cancel; }
    AccentButton* confirmButton() const { return m_confirm; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int m_cardWidth;
    SoftButton* m_cancel = nullptr;
    AccentButton* m_confirm = nullptr;
};

struct ConfirmOptions {
    QString title;
    QString body;
    // Empty: no row of buttons at all.
    QString confirmLabel;
    QString cancel = QStringLiteral("Cancel");
};

// Asks a yes-or-no question in a glass dialog over the window of `context`. True only when the confirm
// button closed it; cancel, a tap outside the card, Escape, the window going away and `context` going or
// being hidden answer false.
QCoro::Task<bool> confirmGlass(QWidget* context, ConfirmOptions options);

} // namespace oru
