#include "ProgramObjects.h"
#include "uKestrelUploadRetry.h"
#include "PeerProcess.h"
#include "TestSupport.h"
#include "uVkRegistry.h"
#include "uKestrelFTP.h"
#include "uKestrelBatchUploader.h"
#include "uKestrelConfigStore.h"
#include "uVkTextStream.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <vector>

using namespace kestrel;
using namespace testsupport;

namespace {

// Gives a test a program directory, a batch directory, a server home directory and cleared
// connector settings. No server runs until the test calls StartServer, which lets a test choose
// the server's options or do without one.
class FtpUpload : public ProgramDirFixture, protected testsupport::TProgramObjects {
protected:
    void SetUp() override
    {
        ProgramDirFixture::SetUp();
        // Clears host and account, so that a test which forgets StartServer cannot log in with
        // values left by an earlier one.
        Store.ResetConnectorSettings();
        // The trailing slash matters: the tests append file names directly to FHome.
        FHome = FProgramDir + QStringLiteral("ftphome/");
        QDir().mkpath(FHome);
        QDir().mkpath(FProgramDir + QStringLiteral("Batch"));
        StartTestLog();
    }
    void StartServer(const QStringList& AExtra = {})
    {
        // ASSERT_TRUE leaves only this helper, not the calling test. If the server does not start,
        // the settings below stay unset and the test goes on to fail at its own checks.
        ASSERT_TRUE(FServer.StartPython(QStringLiteral("ftp_peer.py"), QStringList{FHome, "kestrel", "s3cret"} + AExtra))
            << FServer.Output().toStdString();
        // The port is known only once the server runs, so it is read from the process and written
        // as host:port into the one host setting.
        ConnectorSettings.FtpHost = QStringLiteral("127.0.0.1:%1").arg(FServer.Port());
        ConnectorSettings.FtpUserName = QStringLiteral("kestrel");
        ConnectorSettings.FtpPassword = QStringLiteral("s3cret");
    }
    // A batch file open for reading and writing, positioned at its end as after writing.
    std::unique_ptr<vk::TAnsiTextStream> Batch(const QString& AName, const QByteArray& AContent)
    {
        const QString path = FProgramDir + QStringLiteral("Batch/") + AName;
        auto file = std::make_unique<QFile>(path);
        // EXPECT is used because ASSERT needs a function returning void. Truncate makes a second
        // call with the same name replace the local file's content, even while an earlier stream
        // on it is still open.
        EXPECT_TRUE(file->open(QIODevice::ReadWrite | QIODevice::Truncate));
        file->write(AContent);
        return std::make_unique<vk::TAnsiTextStream>(std::move(file));
    }
    QString BatchPath(const QString& AName) const { return FProgramDir + QStringLiteral("Batch/") + AName; }
    // Same text as the FtpHost that StartServer sets. Failure messages are compared with it, so
    // the two must be built alike.
    QString HostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(FServer.Port()); }

    QString FHome;
    // One process per fixture: a test that needs other server options must stop it before calling
    // StartServer again.
    TPeerProcess FServer;
};

// A stop request: once armed, it turns true ADelayMs after it first finds
// ACondition true.
class TDelayedStop {
public:
    explicit TDelayedStop(int ADelayMs, std::function<bool()> ACondition = [] { return true; })
        : FDelayMs(ADelayMs), FCondition(std::move(ACondition))
    {
    }
    void Arm() { FArmed = true; }
    bool operator()()
    {
        // The condition is asked only until it first holds; then the clock runs on, whatever the
        // condition says later. With a delay of 1000, the poll that starts the clock returns
        // false, and polls from 1000 ms after it return true. Time spent before the first
        // successful poll does not count.
        if (FArmed && !FSince.isValid() && FCondition())
            FSince.start();
        return FSince.isValid() && FSince.elapsed() >= FDelayMs;
    }
    // Captures a pointer to this object, not a copy, so a later Arm() also reaches predicates
    // already handed out. The object must therefore stay in place and outlive the calls.
    vk::TAbortPredicate Predicate() { return [this] { return (*this)(); }; }

private:
    int FDelayMs;
    std::function<bool()> FCondition;
    bool FArmed = false;
    QElapsedTimer FSince;
};

// True once the server holds at least the part of an upload it reads before it stalls.
std::function<bool()> StalledAt(const QString& APath)
{
    // A new QFileInfo on each call reads the current size, where a kept one could return a cached
    // value. A file that does not exist yet has size 0, so the condition is simply false until the
    // upload has begun.
    return [APath] { return QFileInfo(APath).size() >= 65536; };
}

// Builds repeatable content, so a test can call it again with the same count to get the expected
// bytes instead of keeping a copy.
QByteArray SampleBatch(int ALines)
{
    QByteArray content;
    for (int i = 0; i < ALines; ++i)
        content += QByteArray::number(400000000000LL + i) + ',' + QByteArray::number(i % 50) + "\r\n";
    content += "\xE9\x00\xFF,1\r\n";  // any byte survives the transfer
    return content;
}

TEST_F(FtpUpload, UploadsWholeFilesAndReplacesThemOnOneConnection)
{
    StartServer();
    TKestrelFTP ftp(FtpEndPoint(ConnectorSettings));
    int connected = 0;
    int disconnected = 0;
    ftp.OnConnected = [&] { ++connected; };
    ftp.OnDisconnected = [&] { ++disconnected; };
    ftp.Connect();
    EXPECT_TRUE(ftp.Connected());

    const QByteArray big = SampleBatch(20000);
    auto first = Batch(QStringLiteral("ABC.csv"), big);
    auto second = Batch(QStringLiteral("XYZ.csv"), SampleBatch(3));
    EXPECT_NO_THROW(ftp.Put(*first->Stream(), QStringLiteral("ABC.csv")));
    EXPECT_NO_THROW(ftp.Put(*second->Stream(), QStringLiteral("XYZ.csv")));
    EXPECT_EQ(ReadBytes(FHome + QStringLiteral("ABC.csv")), big);
    EXPECT_EQ(ReadBytes(FHome + QStringLiteral("XYZ.csv")), SampleBatch(3));

    // Pushed again with less content: the file is replaced, not appended to.
    auto again = Batch(QStringLiteral("ABC.csv"), SampleBatch(2));
    EXPECT_NO_THROW(ftp.Put(*again->Stream(), QStringLiteral("ABC.csv")));
    EXPECT_EQ(ReadBytes(FHome + QStringLiteral("ABC.csv")), SampleBatch(2));

    ftp.Disconnect();
    EXPECT_FALSE(ftp.Connected());
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(disconnected, 1);
    const QString log = Log();
    EXPECT_FALSE(log.contains(QStringLiteral(" ERROR   |")));
}

// The transport goes where its end-point says, whatever the settings hold.
TEST_F(FtpUpload, TheEndPointGivenIsUsedAndNotTheSettings)
{
    StartServer();
    Store.ResetConnectorSettings();  // no host, no account
    TKestrelEndPoint endPoint;
    endPoint.HostText = HostAndPort();
    endPoint.Username = QStringLiteral("kestrel");
    endPoint.Password = QStringLiteral("s3cret");
    endPoint.UploadUnderTemporaryName = true;
    TKestrelFTP ftp(endPoint);
    EXPECT_TRUE(ftp.UploadUnderTemporaryName);
    ftp.Connect();
    auto batch = Batch(QStringLiteral("ABC.csv"), SampleBatch(3));
    EXPECT_NO_THROW(ftp.Put(*batch->Stream(), QStringLiteral("ABC.csv")));
    EXPECT_EQ(ReadBytes(FHome + QStringLiteral("ABC.csv")), SampleBatch(3));
    EXPECT_FALSE(QFile::exists(FHome + QStringLiteral("ABC.csv.part")));
}

// Each step changes from where the one before left; a refused change leaves
// the directory as it was; later puts store in the directory changed to.
TEST_F(FtpUpload, ChangeDirMovesThePutsAndARefusedChangeKeepsThePlace)
{
    // Creates both levels before the server starts. The blank in the name checks that a path with
    // spaces reaches the server whole.
    QDir().mkpath(FHome + QStringLiteral("in box/sub"));
    StartServer();
    TKestrelFTP ftp(FtpEndPoint(ConnectorSettings));
    ftp.Connect();
    struct Step {
        const char* change;  // nullptr: no change, put only
        bool refused;
        const char* landsIn;  // where the put of this step arrives, under the home directory
    };
    // The order of the steps is part of the test. "sub" works only from inside "in box", "missing"
    // is refused there and must leave the place at "in box/sub/", "/" returns to the home
    // directory, and the last step goes down two levels by an absolute path.
    const Step steps[] = {
        {"in box", false, "in box/"},
        {"sub", false, "in box/sub/"},
        {"missing", true, "in box/sub/"},
        {"/", false, ""},
        {"/in box/sub", false, "in box/sub/"},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.change);
        if (s.refused) {
            try {
                ftp.ChangeDir(QLatin1String(s.change));
                ADD_FAILURE() << "the change was accepted";
            } catch (const EKestrelFTPError& e) {
                EXPECT_EQ(e.ReplyCode(), 550);
                // The directory name is written out here, so another refused step would need its
                // own expected text.
                EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Unable to change to the directory \"missing\" on FTP server")))
                    << e.Message().toStdString();
            }
            EXPECT_TRUE(ftp.Connected());
        } else {
            ftp.ChangeDir(QLatin1String(s.change));
        }
        // The counter goes into both the name and the number of lines: step 3 stores B3.csv with
        // three lines. A file from an earlier step can therefore not satisfy the check of a later
        // one.
        const QString name = QStringLiteral("B%1.csv").arg(++n);
        QBuffer data;
        data.setData(SampleBatch(n));
        ASSERT_TRUE(data.open(QIODevice::ReadOnly));
        ftp.Put(data, name);
        EXPECT_EQ(ReadBytes(FHome + QLatin1String(s.landsIn) + name), SampleBatch(n));
    }
    ftp.Disconnect();
    // Disconnecting forgets the directory, since a new login would start in the home directory
    // again.
    EXPECT_TRUE(ftp.CurrentDir().isEmpty());
}

TEST_F(FtpUpload, RefusedLoginRaisesWithTheServerReply)
{
    StartServer();
    // Must come after StartServer, which writes the right password, and before the end-point is
    // built from the settings.
    ConnectorSettings.FtpPassword = QStringLiteral("wrong");
    TKestrelFTP ftp(FtpEndPoint(ConnectorSettings));
    try {
        ftp.Connect();
        FAIL() << "login accepted";
    } catch (const EKestrelFTPError& e) {
        EXPECT_TRUE(e.Reply().startsWith(QStringLiteral("530"))) << e.Reply().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("as kestrel"))) << e.Message().toStdString();
        // The message names the user but must not reveal the password that was tried.
        EXPECT_FALSE(e.Message().contains(QStringLiteral("wrong")));
    }
    EXPECT_FALSE(ftp.Connected());
}

TEST(FtpNames, RemoteNameIsTheFileNamePart)
{
    // Slash, backslash and drive colon all end the directory part, whatever system the test runs
    // on.
    EXPECT_EQ(RemoteFileName(QStringLiteral("/opt/kestrel/Batch/12345.csv")), QStringLiteral("12345.csv"));
    EXPECT_EQ(RemoteFileName(QStringLiteral("C:\\Kestrel\\Batch\\12345.csv")), QStringLiteral("12345.csv"));
    EXPECT_EQ(RemoteFileName(QStringLiteral("C:12345.csv")), QStringLiteral("12345.csv"));
    EXPECT_EQ(RemoteFileName(QStringLiteral("12345.csv")), QStringLiteral("12345.csv"));

    QString host;
    int port = 0;
    // A suffix counts as a port only if it is a number from 1 to 65535. Otherwise the whole text
    // stays the host and the default 21 applies: "ftp.example.com:65536" gives that same text and
    // 21. Host and port are reused between cases, so a call that left one unset would show the
    // previous case's value.
    struct {
        const char* Text;
        const char* Host;
        int Port;
    } const cases[] = {
        {"ftp.example.com:2121", "ftp.example.com", 2121},
        {"ftp.example.com", "ftp.example.com", 21},
        {"ftp.example.com:x", "ftp.example.com:x", 21},
        {"ftp.example.com:0", "ftp.example.com:0", 21},
        {"ftp.example.com:65535", "ftp.example.com", 65535},
        {"ftp.example.com:65536", "ftp.example.com:65536", 21},
        {"odd:name:990", "odd:name", 990},  // the last colon separates the port
    };
    for (const auto& c : cases) {
        SplitHostPort(QLatin1String(c.Text), 21, host, port);
        EXPECT_EQ(host, QLatin1String(c.Host)) << c.Text;
        EXPECT_EQ(port, c.Port) << c.Text;
    }
}

}  // namespace

namespace {

// ----- failures, stop requests, status lines ----------------------------------------------

struct TFtpFailureCase {
    const char* Name;
    QStringList PeerOptions;
    // True if the exception must come from Connect, false if the login succeeds and Put fails.
    bool FailsAtLogin;
    const char* Reason;  // in the message: the server's reply, or the reason of the failure
    // Expected answer of IsTransientUploadFailure, which decides whether the retry loop tries
    // again.
    bool Transient;
    TUploadFailureKind Kind;
};

TEST_F(FtpUpload, EachFailureNamesTheHostAndTheServersReplyOrReason)
{
    // Reply 421 counts as transient both at login and at the upload, while 530, 550 and 552 are
    // final. A reset or a time-out carries no server reply, so those rows look for a word of the
    // reason instead.
    const std::vector<TFtpFailureCase> cases = {
        {"login refused", {"--reply", "PASS=530"}, true, "530 Test server refuses PASS.", false, TUploadFailureKind::LoginRefused},
        {"server busy at login", {"--reply", "USER=421"}, true, "421 Test server refuses USER.", true, TUploadFailureKind::Busy},
        {"file refused", {"--reply", "STOR=550"}, false, "550 Test server refuses STOR.", false, TUploadFailureKind::Refused},
        {"no space", {"--reply", "STOR=552"}, false, "552 Test server refuses STOR.", false, TUploadFailureKind::Refused},
        {"closing at the upload", {"--reply", "STOR=421"}, false, "421 Test server refuses STOR.", true, TUploadFailureKind::Busy},
        {"data connection reset", {"--drop-data"}, false, "reset", true, TUploadFailureKind::ConnectionLost},
        {"silent at the upload", {"--silent", "STOR"}, false, "timeout", true, TUploadFailureKind::TimedOut},
    };
    const QByteArray content = SampleBatch(200000);  // megabytes: still under way when the data connection goes
    for (const TFtpFailureCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartServer(c.PeerOptions);
        TKestrelFTP ftp(FtpEndPoint(ConnectorSettings));
        // Keeps the silent case short: it has to run into this time-out to fail.
        ftp.IdleTimeoutSeconds = 2;
        QFile file(BatchPath(QStringLiteral("ABC.csv")));
        WriteBytes(file.fileName(), content);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        try {
            ftp.Connect();
            EXPECT_FALSE(c.FailsAtLogin) << "logged in";
            ftp.Put(file, QStringLiteral("ABC.csv"));
            ADD_FAILURE() << "stored";
        } catch (const EKestrelFTPError& e) {
            const QString message = e.Message();
            EXPECT_TRUE(message.contains(QStringLiteral("FTP server ") + HostAndPort() + QStringLiteral(": "))) << message.toStdString();
            EXPECT_TRUE(message.contains(QLatin1String(c.Reason), Qt::CaseInsensitive)) << message.toStdString();
            EXPECT_EQ(IsTransientUploadFailure(e), c.Transient) << message.toStdString();
            EXPECT_EQ(UploadFailureKind(e), c.Kind) << message.toStdString();
            EXPECT_FALSE(e.Aborted());
        }
        // The connection survives only a refusal of the file itself. "550" and "552" at STOR give
        // true; "421" at STOR, "reset" and "timeout" give false, and so does any failure at login.
        EXPECT_EQ(ftp.Connected(), !c.FailsAtLogin && QString::fromLatin1(c.Reason).startsWith(QStringLiteral("55")));
        FServer.Stop();
    }
}

struct TStallCase {
    const char* Name;
    QStringList PeerOptions;
    bool StallsAtLogin;
    // About 6.7 MB, enough for the client to be still sending when the server stops reading. The
    // case where the whole file must arrive uses 20000 lines, about 336 kB.
    int Lines = 400000;  // of the batch
};

TEST_F(FtpUpload, AStopRequestEndsAStalledTransferAtOnce)
{
    const std::vector<TStallCase> cases = {
        {"silent at login", {"--silent", "USER"}, true},
        {"silent at the upload", {"--silent", "STOR"}, false},
        {"data connection no longer read", {"--stall-data"}, false},
        // The whole file arrives, and the server falls silent: the client
        // waits for its word on the transfer, and must then not wait for the
        // answer to its goodbye either.
        {"silent once the data is in", {"--silent-after-data"}, false, 20000},
    };
    for (const TStallCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartServer(c.PeerOptions);
        WriteBytes(BatchPath(QStringLiteral("ABC.csv")), SampleBatch(c.Lines));
        QFile file(BatchPath(QStringLiteral("ABC.csv")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        TKestrelFTP ftp(FtpEndPoint(ConnectorSettings));
        const bool stallsInData = c.PeerOptions.contains(QStringLiteral("--stall-data"));
        // For stalled data the second is counted from the moment the server holds 65536 bytes, so
        // the stop falls into the transfer and not into the login. The other cases count from the
        // client's first poll.
        TDelayedStop stop(1000, stallsInData ? StalledAt(FHome + QStringLiteral("ABC.csv")) : [] { return true; });
        ftp.AbortRequested = stop.Predicate();
        QElapsedTimer timer;
        timer.start();
        stop.Arm();
        try {
            ftp.Connect();
            ftp.Put(file, QStringLiteral("ABC.csv"));
            ADD_FAILURE() << "stored";
        } catch (const EKestrelFTPError& e) {
            EXPECT_TRUE(e.Aborted());
            EXPECT_TRUE(e.Message().endsWith(HostAndPort() + QStringLiteral(": transfer aborted: stop requested"))) << e.Message().toStdString();
            // A stop must not look transient, or the retry loop would start the upload again.
            EXPECT_FALSE(IsTransientUploadFailure(e));
            EXPECT_EQ(UploadFailureKind(e), TUploadFailureKind::Stopped);
        }
        EXPECT_LT(timer.elapsed(), 5000);  // the idle time-out is 60 s
        EXPECT_FALSE(ftp.Connected());
        // The connection is already down here; a further Disconnect must return quickly too. The
        // same clock keeps running, so the second limit covers both.
        ftp.Disconnect();
        EXPECT_LT(timer.elapsed(), 5000);
        if (stallsInData) {
            EXPECT_TRUE(QFile::exists(FHome + QStringLiteral("ABC.csv")));  // a partial file under the real name
        }
        FServer.Stop();
    }
}

TEST_F(FtpUpload, UnderATemporaryNameOnlyCompleteFilesGetTheRealName)
{
    SetProductSetting("UploadUnderTemporaryName", QStringLiteral("true"));
    StartServer({QStringLiteral("--stall-data")});
    TKestrelFTP ftp(FtpEndPoint(ConnectorSettings));
    EXPECT_TRUE(ftp.UploadUnderTemporaryName);
    TDelayedStop stop(500, StalledAt(FHome + QStringLiteral("BIG.csv.part")));
    ftp.AbortRequested = stop.Predicate();
    ftp.Connect();
    // Small files, below the point where the server stops reading: the first
    // has no file to replace, the second replaces it.
    auto first = Batch(QStringLiteral("SMALL.csv"), SampleBatch(50));
    EXPECT_NO_THROW(ftp.Put(*first->Stream(), QStringLiteral("SMALL.csv")));
    EXPECT_EQ(ReadBytes(FHome + QStringLiteral("SMALL.csv")), SampleBatch(50));
    auto small = Batch(QStringLiteral("SMALL.csv"), SampleBatch(100));
    EXPECT_NO_THROW(ftp.Put(*small->Stream(), QStringLiteral("SMALL.csv")));
    auto big = Batch(QStringLiteral("BIG.csv"), SampleBatch(400000));
    stop.Arm();
    EXPECT_THROW(ftp.Put(*big->Stream(), QStringLiteral("BIG.csv")), EKestrelFTPError);

    EXPECT_EQ(ReadBytes(FHome + QStringLiteral("SMALL.csv")), SampleBatch(100));
    EXPECT_FALSE(QFile::exists(FHome + QStringLiteral("SMALL.csv.part")));
    EXPECT_FALSE(QFile::exists(FHome + QStringLiteral("BIG.csv")));
    EXPECT_TRUE(QFile::exists(FHome + QStringLiteral("BIG.csv.part")));
}

TEST_F(FtpUpload, TheServersStatusLinesAreLoggedAtLevelOne)
{
    StartServer();
    // Set before connecting, so that the server's greeting is logged as well.
    vk::SetAppLogLevel(1);
    TKestrelFTP ftp(FtpEndPoint(ConnectorSettings));
    ftp.OnStatus = LogFtpStatusLine;
    ftp.Connect();
    auto batch = Batch(QStringLiteral("ABC.csv"), SampleBatch(3));
    ftp.Put(*batch->Stream(), QStringLiteral("ABC.csv"));
    ftp.Disconnect();
    // The area column is padded to 50 characters: the 12 of the name and 38 blanks. Matching it
    // with both bars keeps out lines from other areas.
    const QString area = QStringLiteral("IdFTP1Status").leftJustified(50);
    vk::EndAppLogging();  // every queued line is written
    QStringList status;
    for (const QString& line : LogLines(LogFile(QStringLiteral("UnitTest"))))
        if (line.contains(QStringLiteral(" INFO    |") + area + QStringLiteral("|")))
            status << Messages({line}).first();
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(status.first(), QStringLiteral("     ...status: 220 pyftpdlib 1.5.7 ready."));
    EXPECT_TRUE(status.contains(QStringLiteral("     ...status: 230 Login successful."))) << status.join('\n').toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("     ...status: 226 Transfer complete."))) << status.join('\n').toStdString();
    // Status lines hold the server's replies; the password sent at login must not turn up among
    // them.
    EXPECT_FALSE(status.join('\n').contains(QStringLiteral("s3cret")));
}

// ----- trying again ---------------------------------------------------------------------------

TEST_F(FtpUpload, ATransientFailureIsTriedAgainAfterGrowingPauses)
{
    // The 3 after the colon limits the refusals: three logins get 421, the fourth is accepted.
    StartServer({QStringLiteral("--reply"), QStringLiteral("USER=421:3")});
    auto batch = Batch(QStringLiteral("ABC.csv"), SampleBatch(10));
    TUploadRetryPolicy policy;
    policy.Retries = 3;
    policy.PauseSeconds = 5;
    std::vector<qint64> pauses;
    // Stands in for the real wait: it records the length and returns at once, so 35 seconds of
    // pauses cost no time. Returning true lets the loop go on.
    const auto pause = [&](std::chrono::milliseconds AWait) {
        pauses.push_back(AWait.count());
        return true;
    };
    const int attempts = RunWithRetries(
        policy,
        [&] {
            // A new client for each attempt, so nothing of a failed login is carried over.
            TKestrelFTP ftp(FtpEndPoint(ConnectorSettings));
            ftp.Connect();
            ftp.Put(*batch->Stream(), QStringLiteral("ABC.csv"));
        },
        IsTransientUploadFailure, {}, pause);
    // Three retries allow four attempts in all. The pause doubles from 5 seconds, giving 5, 10 and
    // 20, with one warning logged before each further attempt.
    EXPECT_EQ(attempts, 4);
    EXPECT_EQ(pauses, (std::vector<qint64>{5000, 10000, 20000}));
    EXPECT_EQ(ReadBytes(FHome + QStringLiteral("ABC.csv")), SampleBatch(10));
    EXPECT_EQ(Log().count(QStringLiteral("|  WARNING |UploadRetry")), 3);
}

TEST_F(FtpUpload, ARefusedLoginIsNotTriedAgain)
{
    StartServer({QStringLiteral("--reply"), QStringLiteral("PASS=530")});
    TUploadRetryPolicy policy;
    policy.Retries = 3;
    int attempts = 0;
    try {
        RunWithRetries(
            policy,
            [&] {
                ++attempts;
                TKestrelFTP(FtpEndPoint(ConnectorSettings)).Connect();
            },
            IsTransientUploadFailure, {}, [](std::chrono::milliseconds) { return true; });
        FAIL() << "logged in";
    } catch (const EKestrelFTPError& e) {
        EXPECT_EQ(e.ReplyCode(), 530);
    }
    // Three retries were allowed, but a final failure is passed on after the first attempt with
    // its own reply code.
    EXPECT_EQ(attempts, 1);
}

TEST_F(FtpUpload, AStopRequestDuringThePauseEndsTheRetries)
{
    StartServer({QStringLiteral("--reply"), QStringLiteral("USER=421")});
    TUploadRetryPolicy policy;
    policy.Retries = 5;
    policy.PauseSeconds = 60;
    int attempts = 0;
    TDelayedStop stop(500);
    QElapsedTimer timer;
    timer.start();
    try {
        RunWithRetries(
            policy,
            [&] {
                ++attempts;
                // Armed inside the attempt, so a stop cannot end the loop before a first try. The
                // client gets no predicate here; only the retry loop sees the request.
                stop.Arm();
                TKestrelFTP(FtpEndPoint(ConnectorSettings)).Connect();
            },
            IsTransientUploadFailure, stop.Predicate());
        // No pause function is passed, so the loop's own wait of 60 seconds runs and has to be cut
        // short by the predicate.
        FAIL() << "logged in";
    } catch (const EKestrelFTPError& e) {
        // The caller gets the failure that led to the pause, not a separate stop error.
        EXPECT_EQ(e.ReplyCode(), 421);
    }
    EXPECT_EQ(attempts, 1);
    EXPECT_LT(timer.elapsed(), 10000);
}

TEST_F(FtpUpload, RetrySettingsComeFromTheRegistryLayer)
{
    const TUploadRetryPolicy defaults = TUploadRetryPolicy::FromSettings();
    EXPECT_EQ(defaults.Retries, 0);
    EXPECT_EQ(defaults.PauseSeconds, 5);
    EXPECT_FALSE(UploadUnderTemporaryNameSetting());
    EXPECT_FALSE(TKestrelFTP(FtpEndPoint(ConnectorSettings)).UploadUnderTemporaryName);

    // Settings are text. "True" with a capital is accepted as well as "true".
    SetProductSetting("UploadRetries", QStringLiteral("3"));
    SetProductSetting("UploadRetryPauseSeconds", QStringLiteral("7"));
    SetProductSetting("UploadUnderTemporaryName", QStringLiteral("True"));
    const TUploadRetryPolicy set = TUploadRetryPolicy::FromSettings();
    EXPECT_EQ(set.Retries, 3);
    EXPECT_EQ(set.PauseSeconds, 7);
    EXPECT_TRUE(UploadUnderTemporaryNameSetting());

    // A negative count and a text that is no number fall back to the defaults 0 and 5, not to the
    // 3 and 7 read before.
    SetProductSetting("UploadRetries", QStringLiteral("-1"));
    SetProductSetting("UploadRetryPauseSeconds", QStringLiteral("soon"));
    SetProductSetting("UploadUnderTemporaryName", QStringLiteral("false"));
    const TUploadRetryPolicy invalid = TUploadRetryPolicy::FromSettings();
    EXPECT_EQ(invalid.Retries, 0);
    EXPECT_EQ(invalid.PauseSeconds, 5);
    EXPECT_FALSE(UploadUnderTemporaryNameSetting());
}

// The shared uploader keeps one login for several files, and after a failure
// tells where the upload stood: what a stop may have left on the server
// follows from it.
struct TUploaderCase {
    const char* Name;
    QStringList PeerOptions;
    bool Stop;
    // Where Stage() must stand after the failure.
    TUploadStage Stage;
    TUploadFailureKind Kind;
    // True only if a stop hit while data was being transferred. A refusal at that stage, or a stop
    // during login, gives false.
    bool CutByStop;
};

TEST_F(FtpUpload, TheUploaderKeepsItsLoginAndTellsWhereAFailureStood)
{
    StartServer();
    WriteBytes(BatchPath(QStringLiteral("ABC.csv")), SampleBatch(3));
    {
        TFtpBatchUploader uploader(FtpEndPoint(ConnectorSettings));
        int logins = 0;
        uploader.OnConnected = [&] { ++logins; };
        uploader.Send({BatchPath(QStringLiteral("ABC.csv")), QStringLiteral("ABC.csv"), {}, {}});
        uploader.Send({BatchPath(QStringLiteral("ABC.csv")), QStringLiteral("XYZ.csv"), {}, {}});
        EXPECT_EQ(uploader.Stage(), TUploadStage::Done);
        EXPECT_EQ(logins, 1);
        EXPECT_EQ(ReadBytes(FHome + QStringLiteral("XYZ.csv")), SampleBatch(3));
        EXPECT_THROW(uploader.Send({BatchPath(QStringLiteral("none.csv")), QStringLiteral("none.csv"), {}, {}}), vk::EStreamError);
        EXPECT_EQ(uploader.Stage(), TUploadStage::Reading);
    }
    FServer.Stop();

    const std::vector<TUploaderCase> cases = {
        {"login refused", {"--reply", "PASS=530"}, false, TUploadStage::Connecting, TUploadFailureKind::LoginRefused, false},
        {"file refused", {"--reply", "STOR=552"}, false, TUploadStage::Transferring, TUploadFailureKind::Refused, false},
        {"stopped at login", {"--silent", "USER"}, true, TUploadStage::Connecting, TUploadFailureKind::Stopped, false},
        {"stopped in the data", {"--stall-data"}, true, TUploadStage::Transferring, TUploadFailureKind::Stopped, true},
    };
    WriteBytes(BatchPath(QStringLiteral("ABC.csv")), SampleBatch(400000));
    for (const TUploaderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        StartServer(c.PeerOptions);
        TFtpBatchUploader uploader(FtpEndPoint(ConnectorSettings));
        TDelayedStop stop(500, c.Stage == TUploadStage::Transferring ? StalledAt(FHome + QStringLiteral("ABC.csv")) : [] { return true; });
        if (c.Stop) {
            uploader.AbortRequested = stop.Predicate();
            stop.Arm();
        }
        try {
            uploader.Send({BatchPath(QStringLiteral("ABC.csv")), QStringLiteral("ABC.csv"), {}, {}});
            ADD_FAILURE() << "sent";
        } catch (const EUploadFailure& e) {
            EXPECT_EQ(UploadFailureKind(e), c.Kind) << e.what();
            // The failure itself tells the server and where the upload stood.
            EXPECT_EQ(e.Kind(), c.Kind);
            EXPECT_EQ(e.Stage(), c.Stage);
            EXPECT_EQ(QStringLiteral("%1:%2").arg(e.Host()).arg(e.Port()), HostAndPort());
        }
        EXPECT_EQ(uploader.Stage(), c.Stage);
        EXPECT_EQ(uploader.TransferCutByStop(), c.CutByStop);
        FServer.Stop();
    }
}

}  // namespace
