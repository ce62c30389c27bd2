/*
 * Lays out the columns of a legal document as headings with bulleted items below them, all built
 * once in the constructor. The outer layout runs across or down by sideBySide, and each column
 * gets its own box with a row per item. Without columns the widget shrinks to nothing and builds
 * no more.
 */
#include "at_a_glance.h"

#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/oru_text.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace oru {

AtAGlance::AtAGlance(const LegalDoc& doc, bool sideBySide, QWidget* parent)
    : QWidget(parent), m_sideBySide(sideBySide)
{
    // The casts give both branches one type, as the conditional operator won't find the common
    // base class itself.
    auto* outer = sideBySide ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                             : static_cast<QBoxLayout*>(new QVBoxLayout(this));
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(sideBySide ? 16 : 14);
    if (doc.columns().isEmpty()) {
        setFixedSize(0, 0);
        return;
    }
    const GlassFormTheme theme = glassFormTheme(parent ? parent : this);
    const TextStyle heading = theme.text.titleSmall.withWeight(600);
    const TextStyle item = theme.text.bodyMedium.withRole(ColorRole::Sub, Look(theme.dark)).withHeight(1.4);
    const Look look(theme.dark);
    for (int c = 0; c < doc.columns().size(); ++c) {
        const LegalColumn& column = doc.columns()[c];
        auto* box = new QWidget(this);
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(0);
        auto* title = new OruText(column.heading, heading, box);
        title->setObjectName(QStringLiteral("glance-heading-%1").arg(c));
        lines->addWidget(title);
        lines->addSpacing(6);
        for (int i = 0; i < column.items.size(); ++i) {
            auto* row = new QWidget(box);
            // Named by column and item from zero: the third item of the first column is
            // glance-bullet-0-2.
            row->setObjectName(QStringLiteral("glance-bullet-%1-%2").arg(c).arg(i));
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 4);
            rowLayout->setSpacing(0);
            // The item wraps beside its bullet, never under it.
            auto* bullet = new OruText(QStringLiteral("• "), item, row);
            bullet->setWrap(false);
            bullet->setAccessibleHidden(true);
            rowLayout->addWidget(bullet, 0, Qt::AlignTop);
            rowLayout->addWidget(new OruText(column.items[i], item, row), 1);
            lines->addWidget(row);
        }
        lines->addStretch();
        // Equal stretch favours no column. Side by side, AlignTop keeps a short column at its own
        // height beside a taller one.
        outer->addWidget(box, 1, sideBySide ? Qt::AlignTop : Qt::Alignment());
    }
    (void)look;
}

} // namespace oru
