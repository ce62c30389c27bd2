#pragma once

#include "app/client/oru_family_records.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

namespace oru {

class Avatar;
class ShellBridge;

// Photo bytes by the server's path, shared by every photo view for the whole run. It lives on the bridge
// (one per main engine), so it needs no static and ends with the engine. Entries are never dropped.
class PhotoCache : public QObject {
    Q_OBJECT
public:
    static PhotoCache& of(ShellBridge& bridge);

    std::optional<QByteArray> find(const QString& path) const;
    void store(const QString& path, const QByteArray& bytes);
    int size() const { return int(m_bytes.size()); }

private:
    explicit PhotoCache(QObject* parent);
    QHash<QString, QByteArray> m_bytes;
};

// A round photo of a person (or a connected family), or their initial until the photo has arrived. The photo
// is fetched once, when the view is first shown, unless the cache already holds it; a failed fetch leaves the
// initial and is tried again by the next view made for the path.
class MemberPhoto : public QWidget {
    Q_OBJECT
public:
    // A member's photo; without a member it shows "?".
    MemberPhoto(ShellBridge& bridge, const std::optional<OruMember>& member, double size,
                QWidget* parent = nullptr);
    // Any named photo: `name` gives the initial, `photoPath` the server's picture.
    MemberPhoto(ShellBridge& bridge, const QString& name, const std::optional<QString>& photoPath,
                double size, QWidget* parent = nullptr);

    // A connected family's photo: its name loses one leading "The " for the initial.
    static MemberPhoto* ofFamily(ShellBridge& bridge, const QString& familyName,
                                 const std::optional<QString>& photoPath, double size = 34,
                                 QWidget* parent = nullptr);
    static QString familyInitialName(const QString& familyName);

    QString name() const;
    bool hasPhoto() const;
    Avatar* avatar() const { return m_avatar; }

signals:
    // The photo is drawn (from the cache or a fetch).
    void photoShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showBytes(const QByteArray& bytes);
    QCoro::Task<> fetch();

    ShellBridge& m_bridge;
    std::optional<QString> m_path;
    double m_size;
    Avatar* m_avatar;
    bool m_started = false;
};

} // namespace oru
