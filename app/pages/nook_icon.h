#pragma once

#include "app/core/picture_memo.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace oru {

class ShellBridge;

// Nook icons keyed id + "@" + version. It lives on the bridge (no statics in App), so it outlasts every
// page. Icons are kept decoded at the size they are drawn, bounded in bytes: the least recently used go (and
// are fetched again when shown again). A key being fetched is asked for once; a failed fetch is tried again
// at the next check.
class NookIconCache : public QObject {
    Q_OBJECT
public:
    static NookIconCache& of(ShellBridge& bridge);

    static QString keyFor(const QString& id, const QString& version)
    {
        return id + QLatin1Char('@') + version;
    }

    static constexpr qint64 kBudgetBytes = 16 * 1024 * 1024;

    const QImage* image(const QString& key) { return m_icons->find(key); }
    bool has(const QString& key) const { return m_icons->knows(key); }
    qint64 bytes() const { return m_icons->bytes(); }
    bool fetching(const QString& key) const { return m_icons->inFlight(key); }
    // Starts a fetch unless the key is cached or already on its way.
    void want(const QString& id, const QString& version);
    PictureMemo& memo() { return *m_icons; }

signals:
    void arrived(const QString& key);

private:
    NookIconCache(ShellBridge& bridge);

    ShellBridge& m_bridge;
    PictureMemo* m_icons; // kept decoded (or as no picture); a failed fetch keeps nothing
};

// A Nook's icon as a rounded square, or its initial on muted green until the icon is here.
class NookIcon : public QWidget {
    Q_OBJECT
public:
    NookIcon(ShellBridge& bridge, const QString& id, const QString& name, const QString& version, double size,
             QWidget* parent = nullptr);

    // Looks in the cache again and asks for the icon when it is missing; pages call it on every redraw.
    void check();
    QString key() const { return m_key; }
    bool showsIcon() const;
    // The letter of the placeholder ("" for an empty name).
    QString initial() const { return m_initial; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<NookIconCache> m_cache;
    QString m_id;
    QString m_version;
    QString m_key;
    QString m_initial;
    double m_size;
};

} // namespace oru
