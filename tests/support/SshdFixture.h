#pragma once
// OpenSSH's sshd serving SFTP to a throw-away account, for the suites that
// test SFTP uploads (their CTest program holds the lock "sshd_account").

#include "ProgramObjects.h"
#include "PeerProcess.h"
#include "TestSupport.h"
#include "uKestrelConfigStore.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

namespace testsupport {

inline const QString TestUser = QStringLiteral("kestrelsftp");

// Runs a command; returns its exit code (-1 when it did not run).
inline int RunCommand(const QString& AProgram, const QStringList& AArgs, const QByteArray& AInput = {}, QString* AOutput = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(AProgram, AArgs);
    if (!p.waitForStarted(10000))
        return -1;
    if (!AInput.isEmpty())
        p.write(AInput);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    if (AOutput)
        *AOutput = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// OpenSSH's sshd on a high port of 127.0.0.1 with throw-away host keys, serving
// SFTP to a throw-away account whose home is a temporary directory. It needs
// root: the account is created for the suite and removed after it.
class SshdFixture : public ProgramDirFixture, protected testsupport::TProgramObjects {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(geteuid(), 0u) << "the SFTP tests create a system account for sshd and need root";
        Dir = new QTemporaryDir();
        Home = Dir->path() + QStringLiteral("/home");
        QDir().mkpath(Home);
        // The account must be able to reach its home inside the temporary directory.
        QFile::setPermissions(Dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther);
        QDir().mkpath(QStringLiteral("/run/sshd"));
        Password = QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral("-Aa1");
        QString out;
        if (RunCommand(QStringLiteral("id"), {TestUser}) != 0) {
            ASSERT_EQ(RunCommand(QStringLiteral("useradd"), {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", TestUser}, {}, &out), 0)
                << out.toStdString();
        }
        ASSERT_EQ(RunCommand(QStringLiteral("usermod"), {"--home", Home, TestUser}, {}, &out), 0) << out.toStdString();
        ASSERT_EQ(RunCommand(QStringLiteral("chpasswd"), {}, (TestUser + QLatin1Char(':') + Password + QLatin1Char('\n')).toUtf8(), &out), 0)
            << out.toStdString();
        ASSERT_EQ(RunCommand(QStringLiteral("chown"), {TestUser, Home}), 0);
        QDir().mkpath(Home + QStringLiteral("/readonly"));  // owned by root: not writable for the account
        for (const char* key : {"host_a", "host_b"})
            ASSERT_EQ(RunCommand(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-f", Dir->filePath(QLatin1String(key))}, {}, &out), 0)
                << out.toStdString();
        ASSERT_EQ(RunCommand(QStringLiteral("ssh-keygen"), {"-q", "-t", "ecdsa", "-N", "", "-f", Dir->filePath(QStringLiteral("host_ecdsa"))}, {}, &out), 0)
            << out.toStdString();
        Port = FreePort();
    }
    static void TearDownTestSuite()
    {
        RunCommand(QStringLiteral("pkill"), {"-KILL", "-U", TestUser});
        RunCommand(QStringLiteral("userdel"), {TestUser});
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override
    {
        ProgramDirFixture::SetUp();
        Store.ResetConnectorSettings();
        StartServer({"host_a"});
        StartTestLog();
        ConnectorSettings.FtpHost = QStringLiteral(" 127.0.0.1:%1 ").arg(Port);
        ConnectorSettings.FtpUserName = TestUser + QLatin1Char(' ');
        ConnectorSettings.FtpPassword = Password;
    }
    void TearDown() override
    {
        FServer.Stop();
        RunCommand(QStringLiteral("pkill"), {"-KILL", "-U", TestUser});
        for (const QString& name : QDir(Home).entryList(QDir::Files))
            QFile::remove(Home + QLatin1Char('/') + name);
        ProgramDirFixture::TearDown();
    }
    // sshd with the host keys AHostKeys (file names in Dir).
    void StartServer(std::initializer_list<const char*> AHostKeys)
    {
        FServer.Stop();
        QString hostKeys;
        for (const char* key : AHostKeys)
            hostKeys += QStringLiteral("HostKey %1\n").arg(Dir->filePath(QLatin1String(key)));
        const QString config = Dir->filePath(QStringLiteral("sshd_config"));
        WriteBytes(config, QStringLiteral("Port %1\nListenAddress 127.0.0.1\n%2PidFile %3\nUsePAM no\n"
                                          "PasswordAuthentication yes\nKbdInteractiveAuthentication no\nPubkeyAuthentication no\n"
                                          "PermitRootLogin no\nAllowUsers %4\nStrictModes no\nSubsystem sftp internal-sftp\n"
                                          "ForceCommand internal-sftp\nLogLevel VERBOSE\n")
                               .arg(Port)
                               .arg(hostKeys, Dir->filePath(QStringLiteral("sshd.pid")), TestUser)
                               .toUtf8());
        // The port was free while no server held it: another test's process
        // may hold it for a moment, and sshd, unable to bind it, ends. The
        // server counts as started once sshd itself greets on the port.
        bool started = false;
        for (int attempt = 0; attempt < 5 && !started; ++attempt) {
            if (attempt > 0)
                QThread::msleep(500);
            started = FServer.StartListening(QStringLiteral("/usr/sbin/sshd"), {"-D", "-e", "-f", config}, Port, 30000, "SSH-");
        }
        ASSERT_TRUE(started) << FServer.Output().toStdString();
    }
    QString MakeFile(const QString& AName, int ASize)
    {
        QByteArray data(ASize, '\0');
        for (int i = 0; i < ASize; ++i)
            data[i] = char((qint64(i) * 131 + i / 7) % 256);
        const QString path = FProgramDir + AName;
        WriteBytes(path, data);
        return path;
    }
    inline static QTemporaryDir* Dir = nullptr;
    inline static QString Home;
    inline static QString Password;
    inline static int Port = 0;
    TPeerProcess FServer;
};

}  // namespace testsupport
