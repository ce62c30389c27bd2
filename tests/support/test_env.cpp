#include "test_env.h"

#include <QDir>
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

int freePort()
{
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
