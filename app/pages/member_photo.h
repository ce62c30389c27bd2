#pragma once

#include "app/client/oru_family_records.h"
#include "app/core/picture_memo.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace oru {

class Avatar;
class ShellBridge;

// Photos by the server's path and the side they are decoded to, shared by every photo view. It lives on the
// bridge (one per main engine), so it needs no static and ends with the engine. Its memo keeps decoded
// pictures only, bounded in bytes (the least recently used go); one that could not be read is kept as such. A
// photo is fetched and decoded once at a time, for every view waiting for it, and dropped when none is left.
class PhotoCache : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kBudgetBytes = 8 * 1024 * 1024;

    static PhotoCache& of(ShellBridge& bridge);

    bool has(const QString& path, int side) const { return m_memo->knows(keyFor(path, side)); }
    // The picture; nullptr while unknown or when the answer was no picture.
    const QImage* find(const QString& path, int side) { return m_memo->find(keyFor(path, side)); }
    // Fetches the photo at `path` for `viewer` unless a fetch of it is under way, keeps it decoded to `side`
    // and then calls `shown` with it (nullptr when it is no picture); at once when it is kept already. The
    // fetch and decode go on while any viewer waits: nothing is decoded or kept once all went, nor when the
    // fetch failed.
    void want(QObject* viewer, const QString& path, int side, std::function<void(const QImage*)> shown);
    // Photos being fetched or decoded.
    int inFlight() const { return m_memo->flights(); }
    int size() const { return m_memo->size(); }
    qint64 bytes() const { return m_memo->bytes(); }
    PictureMemo& memo() { return *m_memo; }

private:
    explicit PhotoCache(ShellBridge& bridge);
    static QString keyFor(const QString& path, int side)
    {
        return path + QLatin1Char('@') + QString::number(side);
    }
    ShellBridge& m_bridge;
    PictureMemo* m_memo;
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
    void showPicture(const QImage* picture);
    int decodeSide() const;

    ShellBridge& m_bridge;
    std::optional<QString> m_path;
    double m_size;
    Avatar* m_avatar;
    bool m_started = false;
};

} // namespace oru
