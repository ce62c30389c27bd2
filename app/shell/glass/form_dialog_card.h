#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

namespace oru {

class OruText;

// The card of the form dialogs (take-over, recovery, changed password): nearly opaque, radius 22, a serif
// title, a column for the content and a row of actions at the end. Standard form controls inside it get the
// glass form theme. `width` 0 stretches the card to its modal, 24 px from the edges.
class FormDialogCard : public QWidget {
    Q_OBJECT
public:
    explicit FormDialogCard(const QString& title, int width = 0, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    OruText* title() const { return m_title; }
    QVBoxLayout* content() const { return m_content; }
    QHBoxLayout* actions() const { return m_actions; }
    // The dialog's Cancel: Escape inside the card presses it while it is shown and enabled, as in every
    // dialog, also one a tap on the barrier doesn't close.
    void setCancelButton(QAbstractButton* button) { m_cancel = button; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int cardWidth() const;

    int m_width;
    OruText* m_title;
    QVBoxLayout* m_content;
    QHBoxLayout* m_actions;
    QPointer<QAbstractButton> m_cancel;
};

} // namespace oru
