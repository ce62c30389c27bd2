#pragma once

// A session bus that starts nothing on demand: only what a run starts itself answers on it (dbus-daemon's
// --config-file).

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

namespace oru::test {

inline constexpr const char* kPrivateBusConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// A private session bus for one test: its daemon runs while the object lives.
class PrivateBus {
public:
    // False (and why) when no daemon could be started: dbus-daemon is missing or said nothing.
    bool start(QString* why)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            *why = QStringLiteral("dbus-daemon is not installed (scripts/setup.sh)");
            return false;
        }
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(kPrivateBusConfig) < 0) {
            *why = QStringLiteral("the bus's configuration could not be written");
            return false;
        }
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!QTest::qWaitFor([this] { return m_daemon.canReadLine(); }, 10000)) {
            *why = QStringLiteral("dbus-daemon said no address");
            return false;
        }
        m_address = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();
        return true;
    }
    ~PrivateBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

} // namespace oru::test
