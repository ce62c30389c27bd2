#pragma once

#include "engine/value.h"

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace oru {

class ShellBridge;

// One Nook the household added, for the route "Vozur/" + id: its state, address, people and folders, and
// every change to it. It always draws its Nook from the bridge's listing; every action answers with the new
// listing.
class NookPage : public QWidget {
    Q_OBJECT
public:
    NookPage(ShellBridge& bridge, const QString& id, QWidget* parent = nullptr);

    QString nookId() const { return m_id; }
    bool isBusy() const { return m_busy; }

private:
    void redraw();
    void rebuild(const std::optional<Value>& item);
    void addHeader(QVBoxLayout* column, const Value& item);
    void addBanner(QVBoxLayout* column, const Value& item);
    void addAddress(QVBoxLayout* column, const QString& address);
    void addPeople(QVBoxLayout* column, const Value& item);
    void addFolders(QVBoxLayout* column, const Value& item);
    QWidget* personRow(const Value& person);
    QWidget* folderRow(const Value& folder);
    void run(QCoro::Task<>&& task);

    QCoro::Task<> act(QString action, std::optional<Value> body = std::nullopt, QString success = {},
                      bool leave = false);
    QCoro::Task<> keepAnyway();
    QCoro::Task<> setAccess(Value person, bool on);
    QCoro::Task<> decide(Value person);
    QCoro::Task<> addFolder();
    QCoro::Task<> findFolder(Value folder);
    QCoro::Task<> removeFolder(Value folder);
    QCoro::Task<> newAddress();
    QCoro::Task<> removeNook();
    QCoro::Task<std::optional<QString>> pickFolder();
    void copyAddress(const QString& address);
    QCoro::Task<> showInFinder(QString path);

    ShellBridge& m_bridge;
    QString m_id;
    QString m_name; // of the Nook drawn last
    bool m_busy = false;
    QWidget* m_body = nullptr;
    QByteArray m_drawn;
};

} // namespace oru
