#pragma once
// A test peer: a server program started by a test on 127.0.0.1. It prints
// "READY <port>" once it listens; it is killed when the object goes.

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QStringList>

#include <gtest/gtest.h>

namespace testsupport {

// The Debian Python that has the peers' modules (pyftpdlib, aiosmtpd, cryptography).
inline QString PeerPython() { return QStringLiteral(KESTREL_PEER_PYTHON); }
inline QString PeerScript(const QString& AName) { return QStringLiteral(KESTREL_PEERS_DIR "/") + AName; }

class TPeerProcess {
public:
    TPeerProcess() = default;
    ~TPeerProcess() { Stop(); }
    TPeerProcess(const TPeerProcess&) = delete;
    TPeerProcess& operator=(const TPeerProcess&) = delete;

    // Starts the program and waits for its READY line; false (with the
    // program's output in Output()) when it does not come.
    bool Start(const QString& AProgram, const QStringList& AArgs, int ATimeoutMs = 30000)
    {
        Stop();
        FProcess = new QProcess();
        FProcess->setProcessChannelMode(QProcess::SeparateChannels);
        FProcess->start(AProgram, AArgs);
        if (!FProcess->waitForStarted(ATimeoutMs)) {
            FOutput = FProcess->errorString();
            return false;
        }
        QByteArray seen;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ATimeoutMs) {
            if (FProcess->canReadLine() || FProcess->waitForReadyRead(200)) {
                while (FProcess->canReadLine()) {
                    const QByteArray line = FProcess->readLine().trimmed();
                    seen += line + '\n';
                    if (line.startsWith("READY ")) {
                        FPort = line.mid(6).toInt();
                        return true;
                    }
                }
            }
            if (FProcess->state() == QProcess::NotRunning)
                break;
        }
        FOutput = QString::fromLocal8Bit(seen + FProcess->readAllStandardError());
        return false;
    }
    // Starts a server that prints nothing useful and waits until APort accepts
    // connections. With AGreeting, a connection counts only once the server
    // greets with it, and only while the program still runs: whatever else
    // answers on the port (a process that took it while no server held it)
    // is not taken for the server.
    bool StartListening(const QString& AProgram, const QStringList& AArgs, int APort, int ATimeoutMs = 30000,
                        const QByteArray& AGreeting = {})
    {
        Stop();
        FProcess = new QProcess();
        FProcess->setProcessChannelMode(QProcess::MergedChannels);
        FProcess->start(AProgram, AArgs);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ATimeoutMs && FProcess->state() != QProcess::NotRunning) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(APort));
            if (probe.waitForConnected(200) && Greets(probe, AGreeting) && FProcess->state() == QProcess::Running) {
                FPort = APort;
                return true;
            }
            FProcess->waitForFinished(100);
        }
        FOutput = QString::fromLocal8Bit(FProcess->readAll());
        return false;
    }
    bool StartPython(const QString& AScript, const QStringList& AArgs)
    {
        return Start(PeerPython(), QStringList{PeerScript(AScript)} + AArgs);
    }
    void Stop()
    {
        if (!FProcess)
            return;
        FProcess->kill();
        FProcess->waitForFinished(10000);
        delete FProcess;
        FProcess = nullptr;
    }
    int Port() const { return FPort; }
    QString Output() const { return FOutput; }
    qint64 Pid() const { return FProcess ? FProcess->processId() : 0; }

private:
    static bool Greets(QTcpSocket& AConnection, const QByteArray& AGreeting)
    {
        if (AGreeting.isEmpty())
            return true;
        QByteArray seen;
        while (seen.size() < AGreeting.size() && AConnection.waitForReadyRead(2000))
            seen += AConnection.readAll();
        return seen.startsWith(AGreeting);
    }

    QProcess* FProcess = nullptr;
    int FPort = 0;
    QString FOutput;
};

}  // namespace testsupport
