#pragma once
// A private system bus for the service check: a dbus-daemon with its own
// configuration in a temporary directory, made the system bus of this process
// through DBUS_SYSTEM_BUS_ADDRESS while the object lives, and optionally a
// systemd double on it (tests/peers/systemd_peer.py). Needs only Qt, so that
// the screenshot program uses it too.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include <csignal>
#include <sys/types.h>

namespace testsupport {

class TSystemBusDouble {
public:
    // APeersDir: the folder of systemd_peer.py; APython: the Python that runs it.
    TSystemBusDouble(QString APeersDir, QString APython) : FPeersDir(std::move(APeersDir)), FPython(std::move(APython))
    {
        FHadAddress = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
        FOldAddress = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    ~TSystemBusDouble()
    {
        StopSystemd();
        Stop(FDaemon);
        if (FHadAddress)
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", FOldAddress);
        else
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    TSystemBusDouble(const TSystemBusDouble&) = delete;
    TSystemBusDouble& operator=(const TSystemBusDouble&) = delete;

    // Starts the bus and makes it the system bus; false with Error() otherwise.
    bool StartBus()
    {
        if (!FDir.isValid())
            return Fail(QStringLiteral("no temporary directory"));
        const QString config = FDir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return Fail(QStringLiteral("cannot write ") + config);
        file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow send_type="signal"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
)")
                       .arg(FDir.path())
                       .toUtf8());
        file.close();
        FDaemon = std::make_unique<QProcess>();
        FDaemon->setProcessChannelMode(QProcess::SeparateChannels);
        FDaemon->start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        const QByteArray line = ReadLine(*FDaemon);
        if (!line.startsWith("unix:"))
            return Fail(QStringLiteral("dbus-daemon did not start: ") + QString::fromLocal8Bit(line + FDaemon->readAllStandardError()));
        FAddress = QString::fromLatin1(line);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", line);
        return true;
    }

    // Starts the systemd double on the bus with AArgs (see systemd_peer.py).
    bool StartSystemd(const QStringList& AArgs)
    {
        StopSystemd();
        FSystemd = std::make_unique<QProcess>();
        FSystemd->setProcessChannelMode(QProcess::SeparateChannels);
        FSystemd->start(FPython, QStringList{FPeersDir + QStringLiteral("/systemd_peer.py"), FAddress} + AArgs);
        const QByteArray line = ReadLine(*FSystemd);
        if (line != "READY 0")
            return Fail(QStringLiteral("the systemd double did not start: ") +
                        QString::fromLocal8Bit(line + FSystemd->readAllStandardError()));
        return true;
    }
    void StopSystemd() { Stop(FSystemd); }
    // Stops the systemd double where it stands (SIGSTOP): calls to it get no
    // answer until ResumeSystemd, as with a systemd that is busy or hung.
    bool PauseSystemd()
    {
        if (!FSystemd || ::kill(pid_t(FSystemd->processId()), SIGSTOP) != 0)
            return Fail(QStringLiteral("there is no systemd double to pause"));
        return true;
    }
    void ResumeSystemd()
    {
        if (FSystemd)
            ::kill(pid_t(FSystemd->processId()), SIGCONT);
    }

    QString Address() const { return FAddress; }
    QString Error() const { return FError; }

private:
    static QByteArray ReadLine(QProcess& AProcess)
    {
        if (!AProcess.waitForStarted(10000))
            return AProcess.errorString().toLocal8Bit();
        QElapsedTimer timer;
        timer.start();
        while (!AProcess.canReadLine() && AProcess.state() == QProcess::Running && timer.elapsed() < 20000)
            AProcess.waitForReadyRead(100);
        return AProcess.readLine().trimmed();
    }
    static void Stop(std::unique_ptr<QProcess>& AProcess)
    {
        if (!AProcess)
            return;
        AProcess->kill();
        AProcess->waitForFinished(10000);
        AProcess.reset();
    }
    bool Fail(const QString& AText)
    {
        FError = AText;
        return false;
    }

    QString FPeersDir;
    QString FPython;
    QTemporaryDir FDir;
    std::unique_ptr<QProcess> FDaemon;
    std::unique_ptr<QProcess> FSystemd;
    QString FAddress;
    QString FError;
    bool FHadAddress = false;
    QByteArray FOldAddress;
};

}  // namespace testsupport
