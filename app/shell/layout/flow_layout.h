/*
 * A wrapping layout whose height depends on its width, with heightForWidth() and setGeometry()
 * sharing arrange() for the row breaks.
 */
#pragma once

#include <QLayout>

namespace oru {

// Lays items left to right, running onto further rows when they do not fit.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    // No direction is claimed, so the layout does not ask for spare space.
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QSize margined(QSize size) const;
    // Returns the height used within `rect`; items are moved only when `apply` is true.
    int arrange(const QRect& rect, bool apply) const;

    // Owned: the destructor deletes what is left, while takeAt() hands an item to its caller.
    QList<QLayoutItem*> m_items;
    int m_gap;
};

} // namespace oru
