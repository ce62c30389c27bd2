#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>

namespace oru::test {

// A TCP peer on 127.0.0.1 that answers every connection with the given bytes, exactly as written, and closes.
class RawPeer : public QObject {
public:
    explicit RawPeer(QByteArray answer);
    int port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    QByteArray m_answer;
};

} // namespace oru::test
