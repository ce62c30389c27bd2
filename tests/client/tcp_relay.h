#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace oru::test {

// A TCP relay on 127.0.0.1 that passes every connection on to a target port, so a test can swap the server
// behind one fixed address. Without a target it accepts connections and stays silent.
class TcpRelay : public QObject {
public:
    TcpRelay();
    int port() const { return m_server.serverPort(); }
    void setTarget(int port) { m_target = port; }
    int accepted() const { return m_accepted; }

private:
    void onConnection();

    QTcpServer m_server;
    int m_target = 0;
    int m_accepted = 0;
};

} // namespace oru::test
