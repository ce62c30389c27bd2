#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;

namespace oru {

class OruIcon;
class OruText;
class Press;
class SecureClipboard;

// A freshly made recovery code: the code, "Copy code" (cleared from the clipboard after a while), and the
// warning that it cannot be shown again.
class RecoveryCodeCard : public QWidget {
    Q_OBJECT
public:
    RecoveryCodeCard(const QString& code, SecureClipboard& clipboard, QWidget* parent = nullptr);

    bool isCopied() const { return m_copied; }
    QCoro::Task<> copy();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void restyleCode();

    QString m_code;
    SecureClipboard& m_clipboard;
    bool m_copied = false;
    Press* m_copy;
    OruIcon* m_copyIcon;
    OruText* m_copyText;
    QLabel* m_codeLabel = nullptr;
};

} // namespace oru
