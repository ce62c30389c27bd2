#pragma once

#include <QPointer>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace oru {

// A body whose content is made again whenever what it shows changes (steps without text fields).
class RemadeBody {
public:
    explicit RemadeBody(QWidget* owner);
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

} // namespace oru
