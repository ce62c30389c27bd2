/*
 * Builds the texts that the client's exceptions carry. The connection and sign-in errors hold
 * their sentence twice, as a QString to show and as a std::string, because what() returns a char
 * pointer that must stay valid as long as the exception does.
 */
#include "oru_errors.h"

namespace oru {

// m_what is built from the member m_message, not from the moved-from parameter; this relies on
// m_message being declared first.
OruConnectionError::OruConnectionError(QString message)
    : m_message(std::move(message)), m_what(m_message.toStdString())
{
}

OruAuthError::OruAuthError(QString detail) : m_detail(std::move(detail)), m_what(m_detail.toStdString()) {}

void OruAuthError::setDetail(QString detail)
{
    // Both copies change together, so detail() and what() keep giving the same sentence.
    m_detail = std::move(detail);
    m_what = m_detail.toStdString();
}

QString OruNeedsCodeError::forADialog() const
{
    return detail() + QStringLiteral(" Close this and sign in first: the sign-in screen then offers the code step.");
}

// The base starts with an empty detail because the sentence needs m_changedBy, which is
// initialised after the base; the body then sets it.
OruPasswordChangedError::OruPasswordChangedError(QString changedAt, QString changedBy, QString expiresAt,
                                                 bool selfChange)
    : OruAuthError(QString()), m_changedBy(std::move(changedBy)), m_selfChange(selfChange),
      m_changedAt(std::move(changedAt)), m_expiresAt(std::move(expiresAt))
{
    setDetail(m_selfChange ? QStringLiteral("This password was replaced recently. Use your new password, or freeze "
                                            "the change if it wasn't you.")
                           : QStringLiteral("This password was reset by ") + m_changedBy +
                                 QStringLiteral(" recently."));
}

QString needsCodeWords(const std::optional<QString>& deviceName)
{
    // A missing name compares unequal to both texts and so stays "phone", as does "iPhone".
    QString word = QStringLiteral("phone");
    if (deviceName == QStringLiteral("Mac"))
        word = QStringLiteral("Mac");
    else if (deviceName == QStringLiteral("iPad"))
        word = QStringLiteral("iPad");
    return QStringLiteral("This ") + word +
           QStringLiteral(" is new to your family\u2019s Oru, so it needs a code first. Make one with Add a device on "
                          "a phone or Mac that already has Oru, or with Connect a phone in Oru Server.");
}

} // namespace oru
