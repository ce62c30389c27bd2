#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QVBoxLayout;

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
    bool m_large;
    Form m_form = Form::waiting;
    QString m_key;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_content;
};

} // namespace oru
