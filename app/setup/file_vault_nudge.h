#pragma once

#include "app/shell/cards/tinted_card.h"

namespace oru {

class Opener;

// Asks the user to turn disk encryption on. Its button hands the platform's settings page to the opener;
// where there is no such page (an empty address) there is no button, and a failure to open is ignored.
class FileVaultNudge : public TintedCard {
    Q_OBJECT
public:
    explicit FileVaultNudge(Opener& opener, QString settingsAddress = {}, QWidget* parent = nullptr);

private:
    void openSettings();

    Opener& m_opener;
    QString m_address;
};

} // namespace oru
