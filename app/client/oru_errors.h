#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace oru {

// The server could not be reached, or what answered is not the server; `message` is the sentence to show.
class OruConnectionError : public std::exception {
public:
    explicit OruConnectionError(QString message);
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

// The server refused; `detail` is the sentence to show.
class OruAuthError : public std::exception {
public:
    explicit OruAuthError(QString detail);
    const QString& detail() const { return m_detail; }
    const char* what() const noexcept override { return m_what.c_str(); }

protected:
    void setDetail(QString detail);

private:
    QString m_detail;
    std::string m_what;
};

// Sign-in is paused after too many wrong passwords.
class OruPausedError : public OruAuthError {
public:
    using OruAuthError::OruAuthError;
};

// This device must first be admitted with a pairing code.
class OruNeedsCodeError : public OruAuthError {
public:
    using OruAuthError::OruAuthError;
    // What a dialog shows: the detail and how to get to the code step.
    QString forADialog() const;
};

// The password was changed recently; the caller opens the changed-password dialog with these fields.
class OruPasswordChangedError : public OruAuthError {
public:
    OruPasswordChangedError(QString changedAt, QString changedBy, QString expiresAt, bool selfChange);
    const QString& changedBy() const { return m_changedBy; }
    bool selfChange() const { return m_selfChange; }
    const QString& changedAt() const { return m_changedAt; }
    const QString& expiresAt() const { return m_expiresAt; }

private:
    QString m_changedBy;
    bool m_selfChange;
    QString m_changedAt;
    QString m_expiresAt;
};

// An answer held a value of the wrong JSON type under a key a method reads. Not a user-facing sentence.
class OruFormatError : public std::exception {
public:
    explicit OruFormatError(std::string what) : m_what(std::move(what)) {}
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::string m_what;
};

// "This phone is new to your family’s Oru, ..." with "Mac" or "iPad" for those exact device names.
QString needsCodeWords(const std::optional<QString>& deviceName);

} // namespace oru
