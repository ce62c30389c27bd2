#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QWidget>

namespace oru::test {

TempHome::TempHome()
{
    m_hadHome = qEnvironmentVariableIsSet("HOME");
    m_oldHome = qgetenv("HOME");
    qputenv("HOME", m_dir.path().toUtf8());
}

TempHome::~TempHome()
{
    if (m_hadHome)
        qputenv("HOME", m_oldHome);
    else
        qunsetenv("HOME");
}

namespace {

// The kernel hands out ephemeral ports for every outgoing connection, so a port taken from that range can be
// gone again by the time a server binds it (tests run side by side). Ports are picked below or above it.
std::pair<int, int> portsOutsideEphemeralRange()
{
    int low = 32768, high = 60999;
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = file.readAll().simplified().split(' ');
        if (parts.size() == 2) {
            low = parts[0].toInt();
            high = parts[1].toInt();
        }
    }
    if (low - 1 >= 20000)
        return {10000, low - 1};
    if (high + 1 <= 55535)
        return {high + 1, 65535};
    return {0, 0};
}

bool canListen(int port)
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, quint16(port));
}

} // namespace

int freePort()
{
    static const auto [first, last] = portsOutsideEphemeralRange();
    if (last > first) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            const int port = QRandomGenerator::global()->bounded(first, last + 1);
            if (canListen(port))
                return port;
        }
    }
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

QString saveWidgetPng(QWidget* widget, const QString& name)
{
    const QString dir = QStringLiteral(ORU_TEST_OUTPUT_DIR "/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    widget->grab().save(path, "PNG");
    return path;
}

} // namespace oru::test
