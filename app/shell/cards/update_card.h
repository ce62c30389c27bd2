#pragma once

#include "engine/value.h"

#include <QWidget>
#include <functional>

namespace oru {

class AccentButton;
class OruText;
class Press;

struct UpdateCardOptions {
    Value viewModel = Value::object();
    std::function<void()> onUpdate = {};
    double badgeSize = 40;
    std::function<void()> onWhatsNew = {};
};

// The dark green square with the download arrow that stands for a server update.
class UpdateBadge : public QWidget {
public:
    UpdateBadge(double side, double radius, double arrow);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_side;
    double m_radius;
    double m_arrow;
};

// Offers a server update: badge, wording, optional "What’s new" link and the update button.
class UpdateCard : public QWidget {
    Q_OBJECT
public:
    explicit UpdateCard(UpdateCardOptions options, QWidget* parent = nullptr);

    AccentButton* button() const { return m_button; }
    Press* whatsNewLink() const { return m_whatsNew; }
    QString versionLine() const;

private:
    AccentButton* m_button = nullptr;
    Press* m_whatsNew = nullptr;
    OruText* m_version = nullptr;
};

} // namespace oru
