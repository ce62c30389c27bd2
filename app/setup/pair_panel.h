#pragma once

#include "app/client/oru_family_records.h"
#include "app/pairing/pairing_display.h"
#include "app/shell/layout/remade_body.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace oru {

class Clock;
class PairingSession;

// The phone's pairing as a card: connected, waiting for a pairing, or the QR code with the code to type.
class PairPanel : public QWidget {
    Q_OBJECT
public:
    enum class Form { paired, waiting, code };

    PairPanel(bool large, QWidget* parent = nullptr);
    // Brings the card up to date; it is made again only when what it shows changed.
    void set(const PairingSession* session, const Clock& clock);
    Form form() const { return m_form; }

private:
    void fillCard(QVBoxLayout* column, QWidget* content, const std::optional<OruPairing>& pairing,
                  const CodeCountdown& left);

    bool m_large;
    Form m_form = Form::waiting;
    RemadeBody m_body;
    QPointer<QWidget> m_code; // the code's view while the card shows one
    QString m_announcedCode;
};

} // namespace oru
