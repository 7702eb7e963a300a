#include "uKestrelUploadRetry.h"
#include "PeerProcess.h"
#include "TestSupport.h"
#include "support/SshdFixture.h"
#include "uVkRegistry.h"
#include "uKestrelBatchFiles.h"
#include "uKestrelClientScan.h"
#include "uKestrelFTP.h"
#include "uVkTextStream.h"
#include "uKestrelConfigStore.h"
#include "uVkSFTP.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <unistd.h>

using namespace testsupport;

namespace {

class Sftp : public SshdFixture {};

TEST_F(Sftp, UploadsArriveUnchangedAndTheHostKeyIsRecorded)
{
    kestrel::TKestrelSFTP sftp(kestrel::SftpEndPoint(ConnectorSettings));
    ASSERT_TRUE(sftp.Connect()) << sftp.LastErrorMessage().toStdString();
    EXPECT_EQ(sftp.LastStatus(), 1);
    EXPECT_EQ(sftp.Host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(sftp.Port(), Port);
    EXPECT_TRUE(sftp.Connected());

    const QString batch = MakeFile(QStringLiteral("ABC.csv"), 300000);
    sftp.Put(batch, QStringLiteral("ABC.csv"));
    EXPECT_EQ(sftp.LastStatus(), 1) << sftp.LastErrorMessage().toStdString();
    EXPECT_EQ(sftp.PercentComplete(), 100);
    EXPECT_EQ(ReadBytes(Home + QStringLiteral("/ABC.csv")), ReadBytes(batch));
    // Put again with a shorter file: replaced.
    const QString shorter = MakeFile(QStringLiteral("ABC.csv"), 10);
    sftp.Put(shorter, QStringLiteral("ABC.csv"));
    EXPECT_EQ(ReadBytes(Home + QStringLiteral("/ABC.csv")), ReadBytes(shorter));

    sftp.Disconnect();
    EXPECT_FALSE(sftp.Connected());

    // The key was recorded on first connection and matches on the next one.
    const QString knownHosts = ReadText(vk::TSFTP::KnownHostsFile());
    EXPECT_TRUE(knownHosts.startsWith(QStringLiteral("[127.0.0.1]:%1 ssh-ed25519 ").arg(Port))) << knownHosts.toStdString();
    kestrel::TKestrelSFTP again(kestrel::SftpEndPoint(ConnectorSettings));
    EXPECT_TRUE(again.Connect());
    again.Disconnect();
    const QString log = Log();
    EXPECT_EQ(log.count(QStringLiteral("Accepted the host key of 127.0.0.1:%1 on first connection: SHA256:").arg(Port)), 1);
    EXPECT_FALSE(log.contains(Password));
}

TEST_F(Sftp, WrongPasswordAndUnwritableDirectoryAreReported)
{
    ConnectorSettings.FtpPassword = QStringLiteral("wrong");
    kestrel::TKestrelSFTP refused(kestrel::SftpEndPoint(ConnectorSettings));
    EXPECT_FALSE(refused.Connect());
    EXPECT_EQ(refused.LastStatus(), 0);
    EXPECT_TRUE(refused.LastErrorMessage().startsWith(QStringLiteral("Authentication of kestrelsftp failed")))
        << refused.LastErrorMessage().toStdString();
    EXPECT_EQ(refused.LastFailure(), vk::TSftpFailure::Authentication);
    EXPECT_FALSE(kestrel::IsTransientSftpFailure(refused.LastFailure()));
    EXPECT_EQ(kestrel::SftpFailureKind(refused.LastFailure()), kestrel::TUploadFailureKind::LoginRefused);
    EXPECT_FALSE(refused.Connected());

    vk::TSFTP sftp(QStringLiteral("127.0.0.1"), Port, vk::AppLogger());
    ASSERT_TRUE(sftp.Connect(TestUser, Password));
    const QString batch = MakeFile(QStringLiteral("ABC.csv"), 1000);
    EXPECT_FALSE(sftp.Put(batch, QStringLiteral("readonly/ABC.csv")));
    EXPECT_EQ(sftp.LastStatus(), -2);
    EXPECT_TRUE(sftp.LastErrorMessage().contains(QStringLiteral("permission denied"))) << sftp.LastErrorMessage().toStdString();
    EXPECT_TRUE(QFile::exists(batch));
}

TEST_F(Sftp, AChangedHostKeyIsRefused)
{
    {
        kestrel::TKestrelSFTP first(kestrel::SftpEndPoint(ConnectorSettings));
        ASSERT_TRUE(first.Connect()) << first.LastErrorMessage().toStdString();
    }
    const QByteArray known = ReadBytes(vk::TSFTP::KnownHostsFile());
    StartServer({"host_b"});
    kestrel::TKestrelSFTP second(kestrel::SftpEndPoint(ConnectorSettings));
    EXPECT_FALSE(second.Connect());
    EXPECT_EQ(second.LastStatus(), 0);
    EXPECT_TRUE(second.LastErrorMessage().startsWith(QStringLiteral("Host key verification failed: the key of 127.0.0.1:%1 has changed").arg(Port)))
        << second.LastErrorMessage().toStdString();
    EXPECT_EQ(ReadBytes(vk::TSFTP::KnownHostsFile()), known);
    EXPECT_TRUE(Log().contains(QStringLiteral("|  ERROR   |TSFTP.Connect")));
}

TEST_F(Sftp, ARecordedKeyOfAnotherTypeIsAChangedKeyToo)
{
    // The host is known by its ed25519 key; the server now offers only an ECDSA key.
    const QByteArray recorded = QStringLiteral("[127.0.0.1]:%1 ").arg(Port).toUtf8() +
                                ReadBytes(Dir->filePath(QStringLiteral("host_a.pub"))).split(' ').mid(0, 2).join(' ') + '\n';
    WriteBytes(vk::TSFTP::KnownHostsFile(), recorded);
    StartServer({"host_ecdsa"});
    kestrel::TKestrelSFTP sftp(kestrel::SftpEndPoint(ConnectorSettings));
    EXPECT_FALSE(sftp.Connect());
    EXPECT_EQ(sftp.LastFailure(), vk::TSftpFailure::HostKey);
    EXPECT_TRUE(sftp.LastErrorMessage().startsWith(QStringLiteral("Host key verification failed: the key of 127.0.0.1:%1 has changed").arg(Port)))
        << sftp.LastErrorMessage().toStdString();
    EXPECT_FALSE(sftp.Connected());
    EXPECT_EQ(ReadBytes(vk::TSFTP::KnownHostsFile()), recorded);
    EXPECT_FALSE(Log().contains(QStringLiteral("on first connection")));

    // The server gains an ECDSA key beside the recorded one (which the SSH
    // library would choose first): the recorded key is asked for and matches.
    StartServer({"host_ecdsa", "host_a"});
    kestrel::TKestrelSFTP both(kestrel::SftpEndPoint(ConnectorSettings));
    EXPECT_TRUE(both.Connect()) << both.LastErrorMessage().toStdString();
    EXPECT_EQ(ReadBytes(vk::TSFTP::KnownHostsFile()), recorded);
}

// Kills the server's session for the account once the upload has begun.
class TCutOffSFTP : public vk::TSFTP {
public:
    using vk::TSFTP::TSFTP;

protected:
    void PercentDone(int APercent) override
    {
        vk::TSFTP::PercentDone(APercent);
        if (APercent >= 20 && !FKilled) {
            FKilled = true;
            RunCommand(QStringLiteral("pkill"), {"-KILL", "-U", TestUser});
        }
    }

private:
    bool FKilled = false;
};

TEST_F(Sftp, AnUploadCutOffMidwayFailsWithItsReason)
{
    TCutOffSFTP sftp(QStringLiteral("127.0.0.1"), Port, vk::AppLogger());
    ASSERT_TRUE(sftp.Connect(TestUser, Password));
    const QString batch = MakeFile(QStringLiteral("BIG.csv"), 8 * 1024 * 1024);
    const QByteArray before = ReadBytes(batch);
    EXPECT_FALSE(sftp.Put(batch, QStringLiteral("BIG.csv")));
    EXPECT_EQ(sftp.LastStatus(), 0);
    EXPECT_FALSE(sftp.LastErrorMessage().isEmpty());
    EXPECT_LT(sftp.PercentComplete(), 100);
    EXPECT_EQ(ReadBytes(batch), before);  // the local batch is untouched
    // The caller logs the failure as the upload's one ERROR; the component's line is a detail.
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("|  INFO    |Put"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("|  ERROR   |"))) << log.toStdString();
}

// Shortens the local file under the upload: the transfer ends early without an error.
class TShrinkingSFTP : public vk::TSFTP {
public:
    using vk::TSFTP::TSFTP;
    QString File;

protected:
    void PercentDone(int APercent) override
    {
        vk::TSFTP::PercentDone(APercent);
        if (!File.isEmpty()) {
            QFile(File).resize(40000);
            File.clear();
        }
    }
};

TEST_F(Sftp, AnUploadEndingEarlyWithoutErrorIsStatusMinusThree)
{
    TShrinkingSFTP sftp(QStringLiteral("127.0.0.1"), Port, vk::AppLogger());
    ASSERT_TRUE(sftp.Connect(TestUser, Password));
    sftp.File = MakeFile(QStringLiteral("SHRINK.csv"), 400000);
    EXPECT_FALSE(sftp.Put(sftp.File, QStringLiteral("SHRINK.csv")));
    EXPECT_EQ(sftp.LastStatus(), -3);
    EXPECT_EQ(sftp.LastErrorMessage(), QStringLiteral("Upload was interrupted at %1%; no errors reported").arg(sftp.PercentComplete()));
    EXPECT_LT(sftp.PercentComplete(), 100);
}

// Stops the server's processes for the account (SIGSTOP) once the upload has
// begun: the server neither reads nor answers any more.
class TStallingSFTP : public vk::TSFTP {
public:
    using vk::TSFTP::TSFTP;
    QElapsedTimer StalledSince;

protected:
    void PercentDone(int APercent) override
    {
        vk::TSFTP::PercentDone(APercent);
        if (APercent >= 10 && !StalledSince.isValid()) {
            RunCommand(QStringLiteral("pkill"), {"-STOP", "-U", TestUser});
            StalledSince.start();
        }
    }
};

struct TStallCase {
    const char* Name;
    bool StopRequested;  // else the idle time-out ends the wait
    bool UnderTemporaryName;
    vk::TSftpFailure Failure;
    const char* Reason;
};

// Under the address sanitizer with leak detection, a session that is not freed
// whole after the stall fails the test at exit.
TEST_F(Sftp, AStalledUploadEndsOnAStopRequestOrTheIdleTimeOut)
{
    const TStallCase cases[] = {
        {"stop request", true, true, vk::TSftpFailure::Aborted, "Upload of BIG.csv.part failed: transfer aborted: stop requested"},
        {"idle time-out", false, false, vk::TSftpFailure::ConnectionLost, "Upload of BIG.csv failed: no answer from the server within 1500 ms"},
    };
    const QString batch = MakeFile(QStringLiteral("BIG.csv"), 16 * 1024 * 1024);
    for (const TStallCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TStallingSFTP sftp(QStringLiteral("127.0.0.1"), Port, vk::AppLogger());
        sftp.UploadUnderTemporaryName = c.UnderTemporaryName;
        sftp.SetIdleTimeout(c.StopRequested ? 60000 : 1500);
        if (c.StopRequested)
            sftp.AbortRequested = [&sftp] { return sftp.StalledSince.isValid() && sftp.StalledSince.elapsed() >= 1000; };
        ASSERT_TRUE(sftp.Connect(TestUser, Password)) << sftp.LastErrorMessage().toStdString();
        EXPECT_FALSE(sftp.Put(batch, QStringLiteral("BIG.csv")));
        ASSERT_TRUE(sftp.StalledSince.isValid());
        EXPECT_LT(sftp.StalledSince.elapsed(), 5000);
        EXPECT_EQ(sftp.LastStatus(), 0);
        EXPECT_EQ(sftp.LastFailure(), c.Failure);
        EXPECT_EQ(sftp.LastErrorMessage(), QLatin1String(c.Reason));
        EXPECT_EQ(kestrel::IsTransientSftpFailure(sftp.LastFailure()), !c.StopRequested);
        EXPECT_FALSE(sftp.Connected());  // given up and closed at once
        sftp.Disconnect();
        EXPECT_LT(sftp.StalledSince.elapsed(), 5000);
        RunCommand(QStringLiteral("pkill"), {"-KILL", "-U", TestUser});
        EXPECT_EQ(QFile::exists(Home + QStringLiteral("/BIG.csv")), !c.UnderTemporaryName);
    }
}

TEST_F(Sftp, UnderATemporaryNameACompleteUploadEndsUnderItsRealName)
{
    SetProductSetting(QStringLiteral("UploadUnderTemporaryName"), QStringLiteral("true"));
    kestrel::TKestrelSFTP sftp(kestrel::SftpEndPoint(ConnectorSettings));
    EXPECT_TRUE(sftp.UploadUnderTemporaryName);
    ASSERT_TRUE(sftp.Connect()) << sftp.LastErrorMessage().toStdString();
    const QString batch = MakeFile(QStringLiteral("ABC.csv"), 300000);
    WriteBytes(Home + QStringLiteral("/ABC.csv"), "the previous batch");
    sftp.Put(batch, QStringLiteral("ABC.csv"));
    EXPECT_EQ(sftp.LastStatus(), 1) << sftp.LastErrorMessage().toStdString();
    EXPECT_EQ(ReadBytes(Home + QStringLiteral("/ABC.csv")), ReadBytes(batch));
    EXPECT_FALSE(QFile::exists(Home + QStringLiteral("/ABC.csv.part")));
}

TEST_F(Sftp, ConnectingToAServerThatNeverAnswersEnds)
{
    struct {
        const char* Name;
        bool StopRequested;
        vk::TSftpFailure Failure;
        const char* Reason;
    } const cases[] = {
        {"stop request", true, vk::TSftpFailure::Aborted, ": transfer aborted: stop requested"},
        {"idle time-out", false, vk::TSftpFailure::Connect, ": no answer from the server within 1000 ms"},
    };
    QTcpServer silent;  // the kernel accepts the connection; no greeting ever comes
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        vk::TSFTP sftp(QStringLiteral("127.0.0.1"), silent.serverPort(), nullptr);
        QElapsedTimer timer;
        timer.start();
        sftp.SetIdleTimeout(c.StopRequested ? 60000 : 1000);
        if (c.StopRequested)
            sftp.AbortRequested = [&timer] { return timer.elapsed() >= 1000; };
        EXPECT_FALSE(sftp.Connect(TestUser, Password));
        EXPECT_LT(timer.elapsed(), 5000);
        EXPECT_EQ(sftp.LastFailure(), c.Failure);
        EXPECT_TRUE(sftp.LastErrorMessage().startsWith(QStringLiteral("SSH handshake with 127.0.0.1:%1 failed").arg(silent.serverPort())))
            << sftp.LastErrorMessage().toStdString();
        EXPECT_TRUE(sftp.LastErrorMessage().endsWith(QLatin1String(c.Reason))) << sftp.LastErrorMessage().toStdString();
    }
}

// The transport goes where its end-point says, whatever the settings hold.
TEST_F(Sftp, TheEndPointGivenIsUsedAndNotTheSettings)
{
    Store.ResetConnectorSettings();  // no host, no account
    kestrel::TKestrelEndPoint endPoint;
    endPoint.HostText = QStringLiteral("127.0.0.1:%1").arg(Port);
    endPoint.Username = TestUser;
    endPoint.Password = Password;
    kestrel::TKestrelSFTP sftp(endPoint);
    ASSERT_TRUE(sftp.Connect()) << sftp.LastErrorMessage().toStdString();
    sftp.Put(MakeFile(QStringLiteral("ABC.csv"), 1000), QStringLiteral("ABC.csv"));
    EXPECT_EQ(sftp.LastStatus(), 1) << sftp.LastErrorMessage().toStdString();
    EXPECT_EQ(ReadBytes(Home + QStringLiteral("/ABC.csv")), ReadBytes(FProgramDir + QStringLiteral("ABC.csv")));
}

TEST_F(Sftp, HostTextsWithPorts)
{
    vk::TSFTP named(QStringLiteral("127.0.0.1:abc"), 22, nullptr);
    EXPECT_FALSE(named.Connect(TestUser, Password));  // nothing listens on 2022
    EXPECT_EQ(named.Host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(named.Port(), 2022);
    EXPECT_TRUE(named.LastErrorMessage().startsWith(QStringLiteral("Unable to connect to 127.0.0.1:2022")))
        << named.LastErrorMessage().toStdString();

    vk::TSFTP plain(QStringLiteral("127.0.0.1"), Port, nullptr);
    EXPECT_TRUE(plain.Connect(TestUser, Password)) << plain.LastErrorMessage().toStdString();
    EXPECT_EQ(plain.Port(), Port);
}

}  // namespace

// ----- the connector's SFTP step ----------------------------------------------------------

TEST_F(Sftp, TheConnectorCountsOnlyCompletedSftpUploads)
{
    using namespace kestrel;
    ConnectorSettings.UseSftp = true;
    ConnectorSettings.UseEmailToUploadFiles = false;
    const TDateTime old = vk::EncodeDateTime(2024, 1, 1);
    ConnectorSettings.LastSuccessfulUpload = old;
    QDir().mkpath(FProgramDir + QStringLiteral("Batch"));
    TClientScanRun run;
    run.Aborted = [] { return false; };
    run.ShuttingDown = [] { return false; };
    auto scan = std::make_unique<TClientScan>(Store, run);

    std::unique_ptr<vk::TAnsiTextStream> stream;
    const QString path = OpenBatchStream(QStringLiteral("ABC"), stream);
    stream->WriteLn(QByteArray("400000000001,5"));
    const vk::TDateTime before = vk::Now();
    TClientScanResult abc;
    scan->TransmitBatch(QStringLiteral("ABC"), QString(), path, stream, abc);
    EXPECT_EQ(ReadBytes(Home + QStringLiteral("/ABC.csv")), QByteArray("400000000001,5\r\n"));
    EXPECT_FALSE(stream);  // closed before the upload
    EXPECT_GE(abc.UploadedAt, before - 1.0 / 86400);
    EXPECT_FALSE(abc.UploadFailed);
    // The time travels in the result; the settings are the scan's to save.
    EXPECT_EQ(ConnectorSettings.LastSuccessfulUpload, old);

    // The account's directory refuses the file: an error, and no upload is counted.
    ASSERT_EQ(RunCommand(QStringLiteral("chown"), {QStringLiteral("root"), Home}), 0);
    const QString second = OpenBatchStream(QStringLiteral("XYZ"), stream);
    stream->WriteLn(QByteArray("400000000002,1"));
    TClientScanResult xyz;
    scan->TransmitBatch(QStringLiteral("XYZ"), QString(), second, stream, xyz);
    RunCommand(QStringLiteral("chown"), {TestUser, Home});
    EXPECT_EQ(xyz.UploadedAt, 0.0);
    EXPECT_TRUE(xyz.UploadFailed);
    EXPECT_FALSE(QFile::exists(Home + QStringLiteral("/XYZ.csv")));
    EXPECT_TRUE(Log().contains(QStringLiteral("|  ERROR   |SendSFTP") + QString(42, QLatin1Char(' ')) +
                               QStringLiteral("| SFTP upload of XYZ.csv failed with status -2: Unable to open remote file XYZ.csv for writing: permission denied")));

    // A directory that cannot be opened is only a warning with the server's
    // reason: the batch goes to the login directory all the same. (A run
    // takes its channels from the settings as it starts.)
    StartTestLog();
    ConnectorSettings.FtpDirectory = QStringLiteral("/nonexistent");
    ConnectorSettings.Debug = true;  // also the client's last error message after the file
    scan = std::make_unique<TClientScan>(Store, run);
    const QString third = OpenBatchStream(QStringLiteral("DIR"), stream);
    stream->WriteLn(QByteArray("400000000003,2"));
    TClientScanResult dir;
    scan->TransmitBatch(QStringLiteral("DIR"), QString(), third, stream, dir);
    EXPECT_EQ(ReadBytes(Home + QStringLiteral("/DIR.csv")), QByteArray("400000000003,2\r\n"));
    EXPECT_GT(dir.UploadedAt, old);
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("|  WARNING |SendSFTP") + QString(42, QLatin1Char(' ')) +
                             QStringLiteral("| The directory \"/nonexistent\" could not be opened on the SFTP server 127.0.0.1:%1 "
                                            "(Unable to open directory /nonexistent: no such file)").arg(Port)))
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("|  ERROR   |")), 1);  // the refused XYZ.csv above
    EXPECT_TRUE(log.contains(QStringLiteral("|SendSFTP") + QString(42, QLatin1Char(' ')) + QStringLiteral("| Done.\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("|SendSFTP") + QString(42, QLatin1Char(' ')) + QStringLiteral("| Done, last error message: \"")))
        << log.toStdString();
    for (const char* step : {"changing directories...", "changing directory", "calling SFTP Put", "transmitting..."})
        EXPECT_TRUE(log.contains(QStringLiteral("|SendSFTP") + QString(42, QLatin1Char(' ')) + QStringLiteral("| ") + QLatin1String(step)))
            << step;
    ConnectorSettings.FtpDirectory.clear();
    ConnectorSettings.Debug = false;
}
