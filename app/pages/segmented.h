#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

namespace oru {

class Press;

// A row of pressable segments; the selected one is drawn raised. A tap reports its key, the selected one's
// too, and changes nothing by itself: the owner redraws with the new value.
class Segmented : public QWidget {
    Q_OBJECT
public:
    Segmented(QString value, std::vector<std::pair<QString, QString>> options,
              std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);

    QString value() const { return m_value; }
    Press* segment(const QString& key) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_value;
    std::vector<std::pair<QString, Press*>> m_segments;
};

} // namespace oru
