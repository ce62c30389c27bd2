#pragma once

#include <QObject>
#include <memory>
#include <optional>

class QDBusVariant;

namespace oru {

// Whether the desktop is set to a dark appearance. The app shell follows it unless the view model forces
// light or dark.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isDark() const = 0;

signals:
    void darkChanged(bool dark);
};

// The freedesktop appearance setting ("color-scheme" of org.freedesktop.appearance, read through the
// settings portal on the session bus, and followed when it changes). Until the portal answers, and where
// there is none, the application palette's lightness decides. Nothing waits for the bus on the caller's
// thread: it is reached on a pooled thread.
class PortalAppearance : public SystemAppearance {
    Q_OBJECT
public:
    explicit PortalAppearance(QObject* parent = nullptr);
    bool isDark() const override;

    // The portal's value: 1 prefers dark, 2 prefers light, anything else has no preference.
    static std::optional<bool> fromColorScheme(uint value);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void askPortal();
    void take(std::optional<bool> portal);
    bool paletteDark() const;

    std::optional<bool> m_portal;
    bool m_dark = false;
};

// A fixed appearance that tests and tools set by hand.
class FixedAppearance : public SystemAppearance {
    Q_OBJECT
public:
    explicit FixedAppearance(bool dark = false, QObject* parent = nullptr)
        : SystemAppearance(parent), m_dark(dark)
    {}
    bool isDark() const override { return m_dark; }
    void setDark(bool dark)
    {
        if (dark == m_dark)
            return;
        m_dark = dark;
        emit darkChanged(dark);
    }

private:
    bool m_dark;
};

} // namespace oru
