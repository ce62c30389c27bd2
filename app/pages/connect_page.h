#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;

namespace oru {

class CodeRing;
class Look;
class OruSpinner;
class OruText;
class PairingClient;
class PairingSession;
class QrCodeView;
class ShellBridge;
class SoftButton;
class SubPageHeader;
class Timer;

// Adds a phone to the household: a QR code and a code to type, until the phone has joined. The page owns
// one pairing session from its creation to its removal; a redraw never asks for a new code.
class ConnectPage : public QWidget {
    Q_OBJECT
public:
    // `client` answers the session's server calls; none means the bridge's own server client.
    explicit ConnectPage(ShellBridge& bridge, std::shared_ptr<PairingClient> client = {},
                         QWidget* parent = nullptr);
    // Ends the session without withdrawing anything and has the dashboard read again (a phone may have
    // just joined).
    ~ConnectPage() override;

    PairingSession& session() const { return *m_session; }
    bool isStopping() const { return m_stopping; }
    const std::optional<QString>& error() const { return m_error; }
    // Where "Back", "Close" and "Done" lead: the route this page was opened from, else the status page.
    QString origin() const;

protected:
    // The code's ink follows the window's appearance, which is only known once the page is in it.
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void back();
    QCoro::Task<> stop();
    void redraw();
    void setHeader();
    QWidget* buildWaiting(const Look& look);
    QWidget* buildQr();
    QWidget* buildTypedBlock(const Look& look);
    QWidget* buildPlainBlock();
    QWidget* buildFootButtons();

    ShellBridge& m_bridge;
    QPointer<ShellBridge> m_bridgeGuard;
    PairingSession* m_session = nullptr;
    Timer* m_repaint = nullptr;
    bool m_stopping = false;
    std::optional<QString> m_error;

    SubPageHeader* m_header = nullptr;
    QString m_headerOrigin;
    QWidget* m_paired = nullptr;
    QWidget* m_waiting = nullptr;
    QrCodeView* m_qr = nullptr;
    QWidget* m_qrSpinner = nullptr;
    QWidget* m_typedBlock = nullptr;
    QLabel* m_typedCode = nullptr;
    CodeRing* m_ring = nullptr;
    OruText* m_countdown = nullptr;
    QWidget* m_plainBlock = nullptr;
    QLabel* m_plainCode = nullptr;
    OruText* m_errorText = nullptr;
    QWidget* m_errorGap = nullptr;
    SoftButton* m_done = nullptr;
    SoftButton* m_stop = nullptr;
    SoftButton* m_close = nullptr;
};

QWidget* makeConnectPage(ShellBridge& bridge, const QString& route);

} // namespace oru
