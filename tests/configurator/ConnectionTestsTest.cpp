// The configurator's connection tests and the batch push, through the
// window's buttons and the command line, against real servers on 127.0.0.1.

#include "configurator/ConfiguratorTestSupport.h"
#include "configurator/ModalDriver.h"
#include "PeerProcess.h"
#include "RProFixture.h"
#include "TestSupport.h"

#include "fKestrel9Config.h"
#include "fKestrelInventoriesTab.h"
#include "fKestrelAdvancedTab.h"
#include "fKestrelEndPointsTab.h"
#include "fVkGetString.h"
#include "uKestrelBatchNames.h"
#include "uKestrelConnectionCommand.h"
#include "uKestrelConnectionTests.h"
#include "uKestrelPushLast.h"
#include "uKestrelGridPanels.h"
#include "uKestrelConfigStore.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uKestrelRunLock.h"
#include "uVkControlGrid.h"
#include "uVkNet.h"
#include "uVkAbstractRequest.h"

#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTcpServer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace kestrel;
using namespace testsupport;

namespace {

// The window on the small Retail Pro database, its boxes recorded.
class ConnectionTests : public ConfigWindowFixture {
protected:
    // The base SetUp has to run first: it settles FProgramDir, from which FHome is built. Both
    // directories are made here because StartFtp hands FHome to the server and Archive writes
    // straight into the archive directory.
    void SetUp() override
    {
        ConfigWindowFixture::SetUp();
        StartTestLog();
        FHome = FProgramDir + QStringLiteral("ftphome/");
        QDir().mkpath(FHome);
        QDir().mkpath(BatchArchiveDirectory());
    }
    // A test puts what the window should start with into ConnectorSettings before calling this.
    // Start-up boxes are dropped, so a later check such as "exactly one box was shown" counts just
    // what the test's own clicks caused.
    TfrmKestrelConfig& Open()
    {
        OpenWindow();
        FMessages.Shown.clear();  // the start-up's boxes
        return *FWindow;
    }
    // The window on the FTP peer's account, with only FTP ticked for Push Last.
    TfrmKestrelConfig& OpenForFtpPush()
    {
        // The host carries the port of the running peer, so StartFtp must have been called before
        // this; the two ticks below are needed because the push follows the window's check boxes.
        ConnectorSettings.FtpHost = FtpHost();
        ConnectorSettings.FtpUserName = QStringLiteral("kestrel");
        ConnectorSettings.FtpPassword = QStringLiteral("s3cret");
        TfrmKestrelConfig& window = Open();
        Ui().Tick("cbUseFTPToUploadFiles", true);
        Ui().Tick("cbSFTP", false);
        Ui().Tick("cbUseEmailToUploadFiles", false);
        return window;
    }
    // Returns after the window has gone idle, so the lines after a Click can read the recorded
    // boxes and the status label at once. A test that wants to look at work still going on has to
    // send the mouse click itself.
    void Click(const char* AButton) { ClickAndWait(*FWindow, AButton); }
    // Starts the peer on FHome with one account, the one OpenForFtpPush fills in. AExtra goes
    // behind those arguments and makes the server misbehave or keep records. A test that runs
    // several cases stops FFtp at the end of each, so that every case gets a fresh server.
    void StartFtp(const QStringList& AExtra = {})
    {
        ASSERT_TRUE(FFtp.StartPython(QStringLiteral("ftp_peer.py"), QStringList{FHome, "kestrel", "s3cret"} + AExtra))
            << FFtp.Output().toStdString();
    }
    QString FtpHost() const { return QStringLiteral("127.0.0.1:%1").arg(FFtp.Port()); }
    // An archived batch of AClient, as the service names it.
    QByteArray Archive(const QString& AStem, const QDateTime& AWhen, const QByteArray& AContent)
    {
        // The stem gets ".csv" first and the archive naming then works the time in, giving names
        // like ABC-, eight digits, a dash, six digits, .csv. Two archives of one client therefore
        // need different times. The content is handed back so that a test can compare it with what
        // arrives.
        WriteBytes(QDir(BatchArchiveDirectory()).filePath(ArchivedBatchFileName(AStem + QStringLiteral(".csv"), AWhen)), AContent);
        return AContent;
    }

    QString FHome;
    TPeerProcess FFtp;
    // TearDown closes the window before the fixture's members are destroyed, so this messenger is
    // still in place for whatever the window does while it closes.
    TRecordingMessenger FMessages;
};

// One window serves all the cases: each one fills the boxes, clicks, and checks the kind and the
// beginning of the single box. Because the window keeps its contents, a case must type every box
// it depends on, the empty directory included.
TEST_F(ConnectionTests, TestFtpTellsTheOutcomeOfTheLoginWithTheBoxesValues)
{
    StartFtp();
    struct Case {
        const char* name;
        QString host;
        const char* password;
        QString kind;
        QString start;  // the box begins so
        const char* directory = "";
    };
    QDir().mkpath(FHome + QStringLiteral("inbound"));
    // The server must already run here, since FtpHost() reads its port while the table is built. A
    // wrong password and a port without a listener share one expected beginning; what follows it
    // in the box is left unchecked.
    const Case cases[] = {
        {"right password", FtpHost(), "s3cret", QStringLiteral("message"), QStringLiteral("Success")},
        {"wrong password", FtpHost(), "wrong", QStringLiteral("error"), QStringLiteral("Failed: Unable to log in as kestrel")},
        {"nobody listening", QStringLiteral("127.0.0.1:%1").arg(FreePort()), "s3cret", QStringLiteral("error"),
         QStringLiteral("Failed: Unable to log in as kestrel")},
        {"a directory that exists", FtpHost(), "s3cret", QStringLiteral("message"), QStringLiteral("Success"), "inbound"},
        {"a directory that does not exist", FtpHost(), "s3cret", QStringLiteral("error"),
         QStringLiteral("Failed: Unable to change to the directory \"no/such/dir\""), "no/such/dir"},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the box of the case before would still be in the list and the count of one
        // below would fail.
        FMessages.Shown.clear();
        Ui().Tick("cbSFTP", false);
        // The blanks around the host are deliberate: the settings are compared with the bare
        // c.host further down, which holds only when the window trims the box.
        Ui().Type("edtFTPHost", QLatin1Char(' ') + c.host + QLatin1Char(' '));
        Ui().Type("edtFTPUsername", QStringLiteral("kestrel"));
        Ui().Type("edtFTPPassword", QLatin1String(c.password));
        Ui().Type("edtFTPDirectory", QLatin1String(c.directory));
        Click("btnTestKestrelFTP");
        // An ASSERT, because the next lines read element 0 and the list may be empty when no box
        // came.
        ASSERT_EQ(FMessages.Shown.size(), 1);
        EXPECT_EQ(FMessages.Shown[0].Kind, c.kind);
        EXPECT_TRUE(FMessages.Shown[0].Text.startsWith(c.start)) << FMessages.Shown[0].Text.toStdString();
        // The settings in memory take the boxes (trimmed); the file is not written.
        EXPECT_EQ(ConnectorSettings.FtpHost, c.host);
        // A test of the connection must not count as a save, so the configuration file must still
        // be missing after every case.
        EXPECT_FALSE(QFile::exists(ConfigFilePath()));
    }
    // The correct password was typed in four of the five cases, both for logins that worked and
    // for a connection that did not, so the log of the whole test must be free of it.
    EXPECT_FALSE(Log().contains(QStringLiteral("s3cret")));
}

// Stores 1.1 and 1.2 share client ABC; 1.3 is DEF, 2.1 is GHI; store 1.4 is
// closed and never shown. NONE has no archive.
TEST_F(ConnectionTests, PushLastSendsEachClientsNewestArchiveAndReportsEveryClient)
{
    // Sent and refused together name the clients that have an archive. NONE belongs to neither
    // list and is checked on its own, as it is expected in both cases.
    struct Case {
        const char* name;
        QStringList ftpOptions;
        QStringList sent;     // the client files that arrive
        QStringList refused;  // the clients reported as failed
    };
    // The first case refuses a single upload: ABC goes first and fails, while DEF and GHI still
    // arrive. The second refuses every upload, so nothing may appear on the server and all three
    // clients must be reported.
    const Case cases[] = {
        {"first upload refused", {QStringLiteral("--reply"), QStringLiteral("STOR=553:1")}, {"DEF", "GHI"}, {"ABC"}},
        {"read-only account", {QStringLiteral("--readonly")}, {}, {"ABC", "DEF", "GHI"}},
    };
    // DEF has an archive a day old and one 60 seconds old, and the younger must win. DEF-2 is
    // younger still and its file name also begins with "DEF-", so a search by that beginning alone
    // would pick another client's batch. GHI's only archive is three days old and must go out all
    // the same.
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray abc = Archive(QStringLiteral("ABC"), now, "400000000001,5\r\n");
    Archive(QStringLiteral("DEF"), now.addDays(-1), "older,1\r\n");
    // The bytes E9 FF are not valid UTF-8. Comparing the arrived file with this array shows that
    // the batch travels byte for byte, without a conversion to text and back.
    const QByteArray def = Archive(QStringLiteral("DEF"), now.addSecs(-60), "400000000002,7\r\n\xE9\xFF,3\r\n");
    Archive(QStringLiteral("DEF-2"), now, "another client,1\r\n");
    const QByteArray ghi = Archive(QStringLiteral("GHI"), now.addDays(-3), "400000000003,0\r\n");
    const QHash<QString, QByteArray> content{{"ABC", abc}, {"DEF", def}, {"GHI", ghi}};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files from the pass before would show up in the listing below and pass for uploads of
        // this one.
        for (const QString& name : QDir(FHome).entryList(QDir::Files))
            QFile::remove(FHome + name);
        FMessages.Shown.clear();
        StartFtp(c.ftpOptions);
        // An entry reads store, equals sign, client ID, semicolon, then an optional e-mail
        // address. The list is set anew before each window opens, so both passes begin with the
        // same four stores.
        ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;"), QStringLiteral("1.2=ABC;"), QStringLiteral("1.3=DEF;"),
                                          QStringLiteral("2.1=GHI;")};
        OpenForFtpPush();
        // Store 1.2 leaves the shared client ABC, which stays in the push through store 1.1. The
        // report and the log are expected to say NONE without the blanks, so the push must use the
        // trimmed text of the grid and not the saved ID.
        StoreRow(QStringLiteral("1"), QStringLiteral("2"))->edtClientID->setText(QStringLiteral(" NONE "));  // typed, not saved
        Click("btnPushLast");

        // Sorted by name, which is also the order of the sent lists, so the two lists can be
        // compared directly.
        QStringList arrived = QDir(FHome).entryList(QDir::Files, QDir::Name);
        QStringList expected;
        for (const QString& client : c.sent)
            expected << client + QStringLiteral(".csv");
        EXPECT_EQ(arrived, expected);
        for (const QString& client : c.sent)
            EXPECT_EQ(ReadBytes(FHome + client + QStringLiteral(".csv")), content.value(client)) << client.toStdString();
        ASSERT_EQ(FMessages.Shown.size(), 1);
        // Both cases have at least one refused upload, and one is enough to turn the whole report
        // into an error box, even when other clients were served.
        EXPECT_EQ(FMessages.Shown[0].Kind, QStringLiteral("error"));
        const QString report = FMessages.Shown[0].Text;
        // The single arg() fills both places of %1, so ABC gives "     ABC: FAILED: Unable to
        // store ABC.csv".
        for (const QString& client : c.refused)
            EXPECT_TRUE(report.contains(QStringLiteral("     %1: FAILED: Unable to store %1.csv").arg(client))) << report.toStdString();
        for (const QString& client : c.sent)
            EXPECT_TRUE(report.contains(QStringLiteral("     %1: sent %1-").arg(client))) << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("     NONE: no archived batch"))) << report.toStdString();
        // NONE is not counted as a failure: with ABC refused and NONE lacking an archive the label
        // still speaks of one batch. In the read-only case ABC, DEF and GHI make three.
        EXPECT_EQ(Ui().Text("lblStatus"), c.refused.size() == 1 ? QStringLiteral("Transmission complete; one batch failed.")
                                                                  : QStringLiteral("Transmission complete; 3 batches failed."));
        // The window goes before its server, and the next pass opens a new one, since the new
        // server's port has to be put into the settings again.
        FWindow.reset();
        FFtp.Stop();
    }
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("|      Client ID: NONE\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("|      No file found for that client ID\r\n")));
}

// Push Last logs in once for all its clients, and again only after an upload failed.
TEST_F(ConnectionTests, PushLastLogsInOncePerServerAndAgainAfterAFailure)
{
    // This test calls PushLastBatches directly, without a window, and counts the logins the server
    // wrote down.
    struct Case {
        const char* name;
        QStringList misbehaviour;
        int logins;
        QStringList uploaded;
    };
    // With no failure one login carries all three uploads. When ABC is refused the connection is
    // given up, and DEF brings a second login that GHI then shares: two logins, not three.
    const Case cases[] = {
        {"every upload succeeds", {}, 1, {"ABC.csv", "DEF.csv", "GHI.csv"}},
        {"the first upload is refused", {"--reply", "STOR=553:1"}, 2, {"DEF.csv", "GHI.csv"}},
    };
    const QDateTime now = QDateTime::currentDateTime();
    for (const char* client : {"ABC", "DEF", "GHI"})
        Archive(QLatin1String(client), now, "400000000001,5\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString logins = FProgramDir + QStringLiteral("logins.txt");
        // The login file outlives the server that wrote it, so a leftover from the first case
        // could be added to the count of the second.
        QFile::remove(logins);
        for (const QString& name : QDir(FHome).entryList(QDir::Files))
            QFile::remove(FHome + name);
        StartFtp(QStringList{QStringLiteral("--logins"), logins} + c.misbehaviour);
        // Works on a copy, so the program's own ConnectorSettings keep their values.
        TConnectorSettings settings = ConnectorSettings;
        settings.FtpHost = FtpHost();
        settings.FtpUserName = QStringLiteral("kestrel");
        settings.FtpPassword = QStringLiteral("s3cret");
        settings.ClientIDList = {QStringLiteral("1.1=ABC;"), QStringLiteral("1.3=DEF;"), QStringLiteral("2.1=GHI;")};
        // Of the three channel flags only the first, FTP, is on. The clients are taken from the
        // same settings, as no grid is there to supply them.
        const TActionOutcome outcome = PushLastBatches(settings, PushClientsFromSettings(settings), {true, false, false}, {});
        // Stopped before the checks, so that nothing is still writing to the login file or the
        // directory while they are read.
        FFtp.Stop();
        // Three uploads mean that every client was served, and only then may the outcome be Ok;
        // one refused batch out of three already makes it false.
        EXPECT_EQ(outcome.Ok, c.uploaded.size() == 3) << outcome.Texts().join('\n').toStdString();
        EXPECT_EQ(QDir(FHome).entryList(QDir::Files, QDir::Name), c.uploaded);
        EXPECT_EQ(ReadText(logins).count(QStringLiteral("LOGIN kestrel")), c.logins) << ReadText(logins).toStdString();
    }
}

// A copy cut short by a full archive disk, or emptied, never replaces the good file on the server.
TEST_F(ConnectionTests, PushLastSendsNoArchiveThatIsNotACompleteBatch)
{
    StartFtp();
    const QDateTime now = QDateTime::currentDateTime();
    // The second line ends after "40000" with no line end, which is what the report must point at
    // when it says that the last line, number 2, is cut short.
    Archive(QStringLiteral("ABC"), now, "400000000001,5\r\n40000");
    // An empty archive has no line to complain about, so it gets a reason of its own in the
    // report.
    Archive(QStringLiteral("DEF"), now, "");
    const QByteArray ghi = Archive(QStringLiteral("GHI"), now, "400000000003,0\r\n");
    const QByteArray good = "400000000001,5\r\n400000000002,9\r\n";
    // This file already lies on the server under the very name a push of ABC would write. Finding
    // it unchanged afterwards proves that the upload was never begun, not just that it was
    // reported as failed.
    WriteBytes(FHome + QStringLiteral("ABC.csv"), good);
    ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;"), QStringLiteral("1.3=DEF;"), QStringLiteral("2.1=GHI;")};
    OpenForFtpPush();
    Click("btnPushLast");
    EXPECT_EQ(ReadBytes(FHome + QStringLiteral("ABC.csv")), good);
    EXPECT_FALSE(QFile::exists(FHome + QStringLiteral("DEF.csv")));
    // The two bad archives come before GHI in the list and must not keep it from being sent.
    EXPECT_EQ(ReadBytes(FHome + QStringLiteral("GHI.csv")), ghi);
    ASSERT_EQ(FMessages.Shown.size(), 1);
    EXPECT_EQ(FMessages.Shown[0].Kind, QStringLiteral("error"));
    const QString report = FMessages.Shown[0].Text;
    // The time in the archive name changes with every run, so the name is matched by its shape:
    // eight digits, a dash, six digits. The escaped parentheses and dot stand for themselves.
    EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral(R"(     ABC: not sent: ABC-\d{8}-\d{6}\.csv is not a complete batch )"
                                                                  R"(\(its last line \(2\) is cut short)"))))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("is not a complete batch (it is empty)"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("     GHI: sent GHI-"))) << report.toStdString();
    EXPECT_EQ(Ui().Text("lblStatus"), QStringLiteral("Transmission complete; 2 batches failed."));
}

// A failure that may pass by itself (a 451 reply) is tried again, as the
// service tries it, when the registry layer asks for retries; without them
// the batch fails at once.
// Two client IDs of one batch file are refused as a run refuses them: the
// archive of one must not go out under the other's name. And a push waits for
// a run under way, sending nothing when the run outlasts the wait.
TEST_F(ConnectionTests, PushLastRefusesClientsOfOneBatchFileAndWaitsForARunUnderWay)
{
    // Three pushes run here with the same clients: one straight away, one while the run lock is
    // held and one after its release. The counts of log lines at the end rely on exactly that
    // sequence.
    StartFtp();
    const QDateTime now = QDateTime::currentDateTime();
    // Only AB gets an archive. Both A/B and AB lead to the file AB.csv, so sending it would leave
    // the receiver unable to tell whose stock it holds; neither may go out.
    Archive(QStringLiteral("AB"), now, "400000000001,5\r\n");
    const QByteArray xyz = Archive(QStringLiteral("XYZ"), now, "400000000003,0\r\n");
    TConnectorSettings settings = ConnectorSettings;
    settings.FtpHost = FtpHost();
    settings.FtpUserName = QStringLiteral("kestrel");
    settings.FtpPassword = QStringLiteral("s3cret");
    settings.ClientIDList = {QStringLiteral("1.2=A/B;a@example.com"), QStringLiteral("1.3=AB;b@example.com"), QStringLiteral("2.1=XYZ;")};
    const QVector<TPushClient> clients = PushClientsFromSettings(settings);
    const TPushChannels ftp{true, false, false};

    TActionOutcome outcome = PushLastBatches(settings, clients, ftp, {});
    EXPECT_FALSE(outcome.Ok);
    // XYZ shares its file name with nobody and is still sent, so the clash stops the two clients
    // concerned and not the push.
    EXPECT_EQ(QDir(FHome).entryList(QDir::Files), QStringList{QStringLiteral("XYZ.csv")});
    EXPECT_EQ(ReadBytes(FHome + QStringLiteral("XYZ.csv")), xyz);
    const QString report = outcome.Texts().join('\n');
    // Both clients get the same reason, with the two IDs quoted in the same order, so that each
    // line names the other party as well.
    for (const char* client : {"A/B", "AB"})
        EXPECT_TRUE(report.contains(QStringLiteral("     %1: not sent: Client IDs \"A/B\" and \"AB\" would both write").arg(QLatin1String(client))))
            << report.toStdString();

    // Removed so that the empty directory checked below shows that the second push sent nothing,
    // and the file seen at the end can only come from the third.
    QFile::remove(FHome + QStringLiteral("XYZ.csv"));
    TRunLock run;
    // The test itself plays the run under way. It must really hold the lock, or the next push
    // would go through and the skipping would not be tested.
    ASSERT_EQ(run.Acquire(0, [](int) { return false; }), TRunLock::TResult::Held);
    outcome = PushLastBatches(settings, clients, ftp, {}, {}, 300);
    EXPECT_FALSE(outcome.Ok);
    EXPECT_TRUE(outcome.Texts().join('\n').contains(QStringLiteral("Push Last was skipped: another run of the connector was under way")))
        << outcome.Texts().join('\n').toStdString();
    EXPECT_TRUE(QDir(FHome).entryList(QDir::Files).isEmpty());
    run.Release();
    // The same call with the same arguments now delivers XYZ, so it was the lock and nothing else
    // that held the push back.
    PushLastBatches(settings, clients, ftp, {}, {}, 300);
    EXPECT_EQ(ReadBytes(FHome + QStringLiteral("XYZ.csv")), xyz);

    const QString log = Log();
    EXPECT_EQ(log.count(QStringLiteral("would both write the batch file \"AB.csv\"")), 2);  // one ERROR per push that sent
    // The warning belongs to the one push that was skipped. That push does not repeat the message
    // about AB.csv, which is why the count above is two for three pushes.
    EXPECT_EQ(log.count(QStringLiteral("|  WARNING |btnPushLastClick")), 1) << log.toStdString();
}

// A 451 reply tells of a passing trouble, unlike the 553 used elsewhere. The same single failure
// is played twice, first without retries and then with one, and only the second time may the batch
// arrive.
TEST_F(ConnectionTests, PushLastTriesAPassingFailureAgainWhenRetriesAreSet)
{
    const QByteArray abc = Archive(QStringLiteral("ABC"), QDateTime::currentDateTime(), "400000000001,5\r\n");
    ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;")};
    // No pause between the attempts, so the test does not have to sit through one.
    SetProductSetting(QStringLiteral("UploadRetryPauseSeconds"), QStringLiteral("0"));
    for (const bool retry : {false, true}) {
        SCOPED_TRACE(retry ? "one retry" : "no retry");
        QFile::remove(FHome + QStringLiteral("ABC.csv"));
        // The setting counts the extra attempts: 1 means two attempts in all, hence "attempt 1 of
        // 2" in the log.
        SetProductSetting(QStringLiteral("UploadRetries"), retry ? QStringLiteral("1") : QStringLiteral("0"));
        // A new server for each pass, because its one failure is used up by the first upload it
        // gets.
        StartFtp({QStringLiteral("--reply"), QStringLiteral("STOR=451:1")});
        OpenForFtpPush();
        Click("btnPushLast");
        ASSERT_EQ(FMessages.Shown.size(), 1);
        const QString report = FMessages.Shown[0].Text;
        if (retry) {
            EXPECT_EQ(FMessages.Shown[0].Kind, QStringLiteral("message")) << report.toStdString();
            EXPECT_EQ(ReadBytes(FHome + QStringLiteral("ABC.csv")), abc);
            EXPECT_EQ(Ui().Text("lblStatus"), QStringLiteral("Transmission complete."));
        } else {
            EXPECT_EQ(FMessages.Shown[0].Kind, QStringLiteral("error"));
            EXPECT_TRUE(report.contains(QStringLiteral("     ABC: FAILED: "))) << report.toStdString();
            EXPECT_FALSE(QFile::exists(FHome + QStringLiteral("ABC.csv")));
        }
        FWindow.reset();
        FFtp.Stop();
    }
    // The log covers both passes. The line belongs to the pass with a retry, whose second attempt
    // succeeds; with no attempt left to follow, the other pass writes none.
    EXPECT_EQ(Log().count(QStringLiteral("| Upload attempt 1 of 2 failed: ")), 1);
}

// With both channels unticked there is nothing to fail, so the push ends with a plain message and
// the ordinary closing status instead of an error.
TEST_F(ConnectionTests, PushLastWithNothingArchivedOrNoChannelSendsNothingAndSaysSo)
{
    ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;")};
    Open();
    Ui().Tick("cbUseFTPToUploadFiles", false);
    Ui().Tick("cbUseEmailToUploadFiles", false);
    Click("btnPushLast");
    ASSERT_EQ(FMessages.Shown.size(), 1);
    EXPECT_EQ(FMessages.Shown[0].Kind, QStringLiteral("message"));
    EXPECT_TRUE(FMessages.Shown[0].Text.contains(QStringLiteral("nothing was sent"))) << FMessages.Shown[0].Text.toStdString();
    EXPECT_EQ(Ui().Text("lblStatus"), QStringLiteral("Transmission complete."));
}

// The push works off the window's thread: the click returns while the server
// stalls, the window paints but takes no input, and closing it ends the
// transfer at once instead of waiting for the server's time-out.
TEST_F(ConnectionTests, APushUnderWayLeavesTheWindowLiveAndClosingItEndsThePush)
{
    StartFtp({QStringLiteral("--stall-data")});
    QByteArray big;
    // Lines of 16 or 17 bytes, 400000 of them, make about 6.7 million bytes. The batch has to be
    // far larger than the 65536 bytes awaited below, so that the transfer is still unfinished when
    // the test looks at the window.
    for (int i = 0; i < 400000; ++i)
        big += QByteArray::number(400000000000LL + i) + ',' + QByteArray::number(i % 50) + "\r\n";
    Archive(QStringLiteral("ABC"), QDateTime::currentDateTime(), big);
    ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;")};
    TfrmKestrelConfig& window = OpenForFtpPush();
    // Sent directly and not through Click, which would wait for the push to end, and this server
    // stalls.
    QTest::mouseClick(&Ui().Button("btnPushLast"), Qt::LeftButton);
    // Bytes on the server's side are the proof that the transfer itself is under way, and not
    // merely the connecting or the login.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(FHome + QStringLiteral("ABC.csv")).size() >= 65536; }, 30000));
    EXPECT_TRUE(window.Busy());
    EXPECT_FALSE(Ui().Get<QTabWidget>("pgcMain").isEnabled());
    EXPECT_EQ(Ui().Text("lblStatus"), QStringLiteral("FTP connected, transmitting..."));  // told from the push's thread
    bool painted = false;
    // The timer fires from the event loop of the window's thread. If the push held that thread,
    // painted would still be false after the second the next wait allows.
    QTimer::singleShot(0, &window, [&] {
        window.repaint();
        painted = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted; }, 1000));

    QElapsedTimer closing;
    closing.start();
    // Destroying the window has to stop the push and wait for it to end. The bound of five seconds
    // lies well above what a prompt stop needs.
    FWindow.reset();
    EXPECT_LT(closing.elapsed(), 5000);
    EXPECT_TRUE(FMessages.Shown.isEmpty());  // no box for a window that is gone
    EXPECT_TRUE(Log().contains(QStringLiteral("transfer aborted: stop requested")));
}

TEST_F(ConnectionTests, APushWhoseServerCannotBeReachedFailsAsAWholeAndSaysWhy)
{
    ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;")};
    // The batch has to exist, so that the push has something to send and the failure can only come
    // from the connection.
    Archive(QStringLiteral("ABC"), QDateTime::currentDateTime(), "1,1\r\n");
    // No peer is started here. That is also why the test ticks the boxes itself: OpenForFtpPush
    // would replace this host with that of the peer.
    ConnectorSettings.FtpHost = QStringLiteral("127.0.0.1:%1").arg(FreePort());
    Open();
    Ui().Tick("cbUseFTPToUploadFiles", true);
    Ui().Tick("cbSFTP", false);
    Click("btnPushLast");
    ASSERT_EQ(FMessages.Shown.size(), 1);
    // An unreachable server concerns all clients alike, so the box names the exception instead of
    // listing the clients one by one as a refused upload does.
    EXPECT_TRUE(FMessages.Shown[0].Text.startsWith(QStringLiteral("Last batch transmission failed with exception EKestrelFTPError\n")))
        << FMessages.Shown[0].Text.toStdString();
    EXPECT_TRUE(Ui().Text("lblStatus").startsWith(QStringLiteral("Last batch transmission failed: EKestrelFTPError: ")));
}

TEST_F(ConnectionTests, TheSupportFtpTestLogsInAndOpensTheKestrelDirectory)
{
    QDir().mkpath(FHome + QStringLiteral("inbox"));
    StartFtp();
    // The host of this test comes from a product setting, while the user, the password and the
    // directory come from boxes of the window.
    SetProductSetting(QStringLiteral("SupportFtpHost"), FtpHost());
    struct Case {
        const char* name;
        const char* password;
        const char* directory;
        QString kind;
        QString start;
    };
    // The wrong password has to stay the last case, because the check after the loop looks at the
    // box it leaves behind.
    const Case cases[] = {
        {"login directory", "s3cret", "", QStringLiteral("message"), QStringLiteral("Success")},
        {"existing directory", "s3cret", " inbox ", QStringLiteral("message"), QStringLiteral("Success")},
        {"password with spaces around it, as a save would trim it", " s3cret ", "", QStringLiteral("message"), QStringLiteral("Success")},
        {"missing directory", "s3cret", "missing", QStringLiteral("error"),
         QStringLiteral("Failed: Unable to change to the directory \"missing\"")},
        {"wrong password", "wrong", "", QStringLiteral("error"), QStringLiteral("Failed: Unable to log in as kestrel")},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FMessages.Shown.clear();
        Ui().Type("edtNRVFTPUsername", QStringLiteral("kestrel"));
        Ui().Type("edtNRVFTPPassword", QLatin1String(c.password));
        // The directory box is the one the other FTP test uses too, so it is typed in each case;
        // otherwise "missing" would carry over and spoil the next one.
        Ui().Type("edtFTPDirectory", QLatin1String(c.directory));
        Click("btnTestNRVFTP");
        ASSERT_EQ(FMessages.Shown.size(), 1);
        EXPECT_EQ(FMessages.Shown[0].Kind, c.kind);
        EXPECT_TRUE(FMessages.Shown[0].Text.startsWith(c.start)) << FMessages.Shown[0].Text.toStdString();
    }
    // The list still holds the box of the last case. 530 is the FTP reply to a refused login, so
    // the server's own answer has to reach the user.
    EXPECT_TRUE(FMessages.Shown[0].Text.contains(QStringLiteral("530"))) << FMessages.Shown[0].Text.toStdString();
}

TEST_F(ConnectionTests, AreYouThereShowsTheAnswerAndTheTimeOrTheFailure)
{
    TPeerProcess support;
    const QString record = FProgramDir + QStringLiteral("support.jsonl");
    ASSERT_TRUE(support.StartPython(QStringLiteral("support_peer.py"), {vk::EnvelopeKey(), record, QStringLiteral("success")}));
    Open();

    // The port is known only once the peer runs, so the notices are pointed at it after the start
    // and before the click.
    SendSupportNoticesTo(support.Port());
    Click("btnTestNRVServices");
    // An answer goes to the status label alone; a box is kept for the failure.
    EXPECT_TRUE(FMessages.Shown.isEmpty());
    // Matches for instance "HTTP/1.1 200 OK  (00.042 secs)": two blanks before the parenthesis,
    // two digits for the seconds and three behind the point.
    static const QRegularExpression answered(QStringLiteral("^HTTP/1\\.\\d 200 OK  \\(\\d\\d\\.\\d\\d\\d secs\\)$"));
    EXPECT_TRUE(answered.match(Ui().Text("lblStatus")).hasMatch()) << Ui().Text("lblStatus").toStdString();
    // The peer writes one JSON object per line, and the first line is the request this click
    // caused.
    const QJsonObject asked = QJsonDocument::fromJson(ReadBytes(record).split('\n').first()).object();
    EXPECT_EQ(asked.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    EXPECT_EQ(asked.value(QStringLiteral("path")).toString(), QStringLiteral("/areyouthere"));

    support.Stop();  // nobody answers any more
    Click("btnTestNRVServices");
    // The label showed the earlier answer until now. It must be emptied, or the old success would
    // stand beside the new failure.
    EXPECT_TRUE(Ui().Text("lblStatus").isEmpty());
    ASSERT_EQ(FMessages.Texts(QStringLiteral("error")).size(), 1);
    EXPECT_TRUE(FMessages.Texts(QStringLiteral("error"))[0].startsWith(
        QStringLiteral("No answer from http://127.0.0.1:%1/areyouthere: ").arg(support.Port())))
        << FMessages.Texts(QStringLiteral("error"))[0].toStdString();
}

TEST_F(ConnectionTests, ReconnectReloadsTheStoresKeepingWhatWasTyped)
{
    ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;")};
    Open();
    // Store 1.2 has no saved client ID, so "TYPED" exists nowhere but in the grid, and a reload
    // that rebuilt the rows from the settings would lose it.
    StoreRow(QStringLiteral("1"), QStringLiteral("2"))->edtClientID->setText(QStringLiteral("TYPED"));
    // An empty host means the local database and is reported by its name; any other host is
    // reported by the host itself. The second pass begins with the grid as the first one left it.
    for (const QString& host : {QString(), QStringLiteral("  dbserver ")}) {
        FMessages.Shown.clear();
        Ui().Type("edtDBHostname", host);
        Click("btnReconnect");
        EXPECT_EQ(FMessages.Texts(QStringLiteral("wait")), QStringList{QStringLiteral("Connecting...")});
        // The box repeats the host with its blanks as typed, while the setting checked below takes
        // the trimmed one.
        EXPECT_EQ(FMessages.Texts(QStringLiteral("message")),
                  QStringList{host.isEmpty() ? QStringLiteral("Connected to RPROODS")
                                             : QStringLiteral("Connected to database hosted on ") + host});
        EXPECT_EQ(ConnectorSettings.DbHostName, host.trimmed());
        EXPECT_EQ(StoreRow(QStringLiteral("1"), QStringLiteral("2"))->edtClientID->text(), QStringLiteral("TYPED"));
        EXPECT_EQ(StoreRow(QStringLiteral("1"), QStringLiteral("1"))->edtClientID->text(), QStringLiteral("ABC"));
        // Reconnecting must give the session back once the stores are loaded: no reference is left
        // and no session stays open between clicks.
        EXPECT_EQ(Database.SessionRefCount(), 0);
        EXPECT_EQ(Database.Session(), nullptr);
    }
    EXPECT_EQ(vk::GetAppLogLevel(), 9);
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Host name set to \"dbserver\", getting session...")));
    EXPECT_TRUE(log.contains(QStringLiteral("Returned from GetSession, clearing IDs and loading store grid")));
    // One release for each of the two reconnects above; the log was read before the failing one
    // below.
    EXPECT_EQ(log.count(QStringLiteral("| Releasing session\r\n")), 2);

    // A database that cannot be opened: the box tells it, the window stays.
    FMessages.Shown.clear();
    Database.SetEmbeddedFile(FProgramDir + QStringLiteral("missing/none.db"));
    // Support notices are sent to a port nobody listens on, so that the failure provoked here
    // cannot reach a real service.
    SendSupportNoticesTo(FreePort());
    Click("btnReconnect");
    EXPECT_EQ(FMessages.Texts(QStringLiteral("error")).size(), 1);
    EXPECT_TRUE(FMessages.Texts(QStringLiteral("message")).isEmpty());
    EXPECT_EQ(Database.SessionRefCount(), 0);
    // The rows are still there after the failure, so the grid must not be emptied for good before
    // the database has answered.
    EXPECT_EQ(StoreRow(QStringLiteral("1"), QStringLiteral("2"))->edtClientID->text(), QStringLiteral("TYPED"));
}

// ----- e-mail ---------------------------------------------------------------------------------

// A mail server with a throw-away certificate on a free port of 127.0.0.1
// (STARTTLS), so that it needs none of the fixed mail ports.
class MailConnectionTests : public ConnectionTests {
protected:
    // The order matters: the certificates must lie in FMailDir and the connector must know their
    // authority before a TLS connection can succeed. Unlike the FTP peer, this server is told its
    // port, so a free one is looked for first.
    void SetUp() override
    {
        ConnectionTests::SetUp();
        FMailDir = FProgramDir + QStringLiteral("mail/");
        QDir().mkpath(FMailDir);
        // This peer only runs the script's "certs" command and is gone at the end of SetUp;
        // FServer is the one that stays up for the test.
        TPeerProcess certs;
        ASSERT_TRUE(certs.StartPython(QStringLiteral("smtp_peer.py"), {QStringLiteral("certs"), FMailDir})) << certs.Output().toStdString();
        SetProductSetting(QStringLiteral("CACertificateFile"), FMailDir + QStringLiteral("ca.pem"));
        const int port = FreePort();
        ASSERT_TRUE(FServer.StartPython(QStringLiteral("smtp_peer.py"),
                                        {QStringLiteral("serve"), FMailDir, QStringLiteral("127.0.0.1"), QString::number(port),
                                         QStringLiteral("starttls"), QStringLiteral("mailer"), QStringLiteral("pa55word")}))
            << FServer.Output().toStdString();
        FSmtpHost = QStringLiteral("127.0.0.1:%1").arg(port);
    }
    // Reads one part of the mail with the given number, counted from 1: "env" for the envelope,
    // "hdr" for the headers. Line ends are reduced to a bare newline so that the tests can search
    // across lines.
    QString Mail(int AIndex, const char* AExt) const
    {
        return ReadText(FMailDir + QStringLiteral("mail-%1.%2").arg(AIndex).arg(QLatin1String(AExt))).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    // Gives the file names and not the contents, since attachments are compared as raw bytes. Each
    // name is the mail's number, the attachment's number and the name it was sent under.
    QStringList Attachments(int AIndex) const
    {
        return QDir(FMailDir).entryList({QStringLiteral("mail-%1.att*").arg(AIndex)}, QDir::Files, QDir::Name);
    }

    QString FMailDir;
    QString FSmtpHost;
    TPeerProcess FServer;
};

TEST_F(MailConnectionTests, TestEmailSendsThroughTheBoxesAndLeavesDebugSmtpAsItWas)
{
    // The saved settings name another server and sender: the boxes win.
    ConnectorSettings.SmtpHost = QStringLiteral("127.0.0.1:%1").arg(FreePort());
    ConnectorSettings.UploadFromAddr = QStringLiteral("saved@store.example");
    Open();
    Ui().Type("edtSMTPHost", FSmtpHost + QLatin1Char(' '));
    Ui().Type("edtSMTPUsername", QStringLiteral("mailer"));
    Ui().Type("edtSMTPPassword", QStringLiteral("pa55word"));
    Ui().Tick("cbUseTLS", true);
    Ui().Type("edtUploadFromAddr", QStringLiteral("boxes@store.example"));
    Ui().Type("edtUploadFromName", QStringLiteral("Box Sender"));
    // The setting must be off to begin with, or finding it off at the end would show nothing about
    // the test mail putting it back.
    ASSERT_FALSE(ConnectorSettings.DebugSmtp);

    QString offered;
    // Has to be in place before the click: the prompt is modal, so Click does not return until
    // something answers it. The function notes the address offered, types another one and presses
    // OK.
    TModalDriver answer([&offered](QWidget* AModal) {
        auto* prompt = dynamic_cast<vk::TGetStringForm*>(AModal);
        ASSERT_NE(prompt, nullptr);
        offered = prompt->Edit1->text();
        prompt->Edit1->setText(QStringLiteral("ops@kestrel.example"));
        QTest::mouseClick(prompt->OkButton, Qt::LeftButton);
    });
    Click("btnTestKestrelEmail");
    // If the prompt never came, the checks below would fail for a reason hard to see; this names
    // it at once.
    ASSERT_TRUE(answer.Ran());
    EXPECT_EQ(offered, QLatin1String(TestEmailPlaceholder));
    EXPECT_EQ(FMessages.Texts(QStringLiteral("message")), QStringList{QStringLiteral("Success")});
    EXPECT_TRUE(FMessages.Texts(QStringLiteral("error")).isEmpty()) << FMessages.Texts(QStringLiteral("error")).join('\n').toStdString();
    EXPECT_TRUE(Mail(1, "env").contains(QStringLiteral("from=boxes@store.example\nto=ops@kestrel.example\n"))) << Mail(1, "env").toStdString();
    EXPECT_TRUE(Mail(1, "env").contains(QStringLiteral("tls=True")));
    EXPECT_TRUE(Mail(1, "hdr").contains(QStringLiteral("Subject=Inventory feed from 99999\n")));
    const QStringList attached = Attachments(1);
    ASSERT_EQ(attached.size(), 1);
    // The peer puts "mail-1.att0-" in front. The attachment itself is called "test-", 17 digits,
    // ".txt", and only the shape is checked, as the digits differ from run to run.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^mail-1\\.att0-test-\\d{17}\\.txt$")).match(attached[0]).hasMatch()) << attached[0].toStdString();
    EXPECT_EQ(ReadBytes(FMailDir + attached[0]), QByteArray("This is a test\r\n"));
    EXPECT_FALSE(ConnectorSettings.DebugSmtp);
    EXPECT_EQ(ConnectorSettings.SmtpHost.section(QLatin1Char(':'), 0, 0), QStringLiteral("127.0.0.1"));  // the saved one stays
    // The server typed into the boxes must not end up in the settings. The FTP test differs here,
    // as its boxes do reach the settings in memory.
    EXPECT_NE(ConnectorSettings.SmtpHost, FSmtpHost);
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("AToAddr")));
    // The call's parameters are logged with the password covered, so the log has to show the
    // asterisks and must not hold the password itself.
    EXPECT_TRUE(log.contains(QStringLiteral("******** etc")));
    EXPECT_FALSE(log.contains(QStringLiteral("pa55word")));
    // The attachment was written to disk for sending and must not stay behind in the program
    // directory.
    EXPECT_TRUE(QDir(FProgramDir).entryList({QStringLiteral("test-*")}).isEmpty());

    // Cancel sends nothing and shows nothing.
    FMessages.Shown.clear();
    TModalDriver cancel([](QWidget* AModal) { QTest::mouseClick(dynamic_cast<vk::TGetStringForm*>(AModal)->CancelButton, Qt::LeftButton); });
    Click("btnTestKestrelEmail");
    ASSERT_TRUE(cancel.Ran());
    EXPECT_TRUE(FMessages.Shown.isEmpty());
    // The first mail was number 1, so a second envelope would mean that Cancel had sent something.
    EXPECT_FALSE(QFile::exists(FMailDir + QStringLiteral("mail-2.env")));
}

TEST_F(MailConnectionTests, PushLastByEmailSkipsAndLogsRowsWithoutAnAddress)
{
    ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;abc@kestrel.example"), QStringLiteral("1.3=DEF;"),
                                      QStringLiteral("2.1=GHI;ghi@kestrel.example")};
    ConnectorSettings.SmtpHost = FSmtpHost;
    ConnectorSettings.SmtpUserName = QStringLiteral("mailer");
    ConnectorSettings.SmtpPassword = QStringLiteral("pa55word");
    ConnectorSettings.SmtpUseTls = true;
    ConnectorSettings.UploadFromAddr = QStringLiteral("connector@store.example");
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray abc = Archive(QStringLiteral("ABC"), now, "400000000001,5\r\n\xE9,1\r\n");
    // DEF does have a complete batch, so the missing address behind its semicolon is the only
    // thing that keeps it from being sent.
    Archive(QStringLiteral("DEF"), now, "2,2\r\n");
    const QByteArray ghi = Archive(QStringLiteral("GHI"), now, "3,3\r\n");
    Open();
    Ui().Tick("cbUseFTPToUploadFiles", false);
    Ui().Tick("cbUseEmailToUploadFiles", true);
    Click("btnPushLast");

    EXPECT_TRUE(Mail(1, "env").contains(QStringLiteral("to=abc@kestrel.example\n")));
    EXPECT_EQ(Attachments(1), QStringList{QStringLiteral("mail-1.att0-ABC.csv")});
    EXPECT_EQ(ReadBytes(FMailDir + QStringLiteral("mail-1.att0-ABC.csv")), abc);
    // GHI follows as mail 2 and not 3: a skipped client takes no number, and no third mail exists.
    EXPECT_TRUE(Mail(2, "env").contains(QStringLiteral("to=ghi@kestrel.example\n")));
    EXPECT_EQ(ReadBytes(FMailDir + QStringLiteral("mail-2.att0-GHI.csv")), ghi);
    EXPECT_FALSE(QFile::exists(FMailDir + QStringLiteral("mail-3.env")));
    ASSERT_EQ(FMessages.Shown.size(), 1);
    EXPECT_EQ(FMessages.Shown[0].Kind, QStringLiteral("error"));
    EXPECT_TRUE(FMessages.Shown[0].Text.contains(QStringLiteral("     DEF: not sent: no e-mail address"))) << FMessages.Shown[0].Text.toStdString();
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Client ID \"DEF\" was not configured with an Kestrel email address -- skipping SMTP transmission")));
    // The name column of the log is padded with blanks to 51 characters: "|OnStatus" has 9, so 42
    // blanks follow before the text. 250 is the mail server's reply for a completed command.
    EXPECT_TRUE(log.contains(QStringLiteral("|OnStatus").leftJustified(51) + QStringLiteral("|      ...status: 250")))
        << log.toStdString();
}

// ----- the command line --------------------------------------------------------------------------

class ConnectionTestsProgram : public ProgramDirFixture {};

TEST_F(ConnectionTestsProgram, TheSwitchesRunWithoutADisplayAndTellTheOutcomeInTheButtonsWords)
{
    const QString exe = FProgramDir + QStringLiteral("KestrelRPro9Configurator");
    // The program is copied because it keeps its configuration and logs beside itself; run from
    // the build directory it would not find the files of this test.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTREL_CONFIGURATOR_EXE), exe));
    const QString home = FProgramDir + QStringLiteral("ftphome/");
    QDir().mkpath(home);
    TPeerProcess ftp;
    ASSERT_TRUE(ftp.StartPython(QStringLiteral("ftp_peer.py"), {home, "kestrel", "s3cret"})) << ftp.Output().toStdString();
    TPeerProcess support;
    ASSERT_TRUE(support.StartPython(QStringLiteral("support_peer.py"),
                                    {vk::EnvelopeKey(), FProgramDir + QStringLiteral("support.jsonl"), QStringLiteral("success")}));
    QDir().mkpath(BatchArchiveDirectory());
    const QByteArray batch = "400000000001,5\r\n";
    WriteBytes(QDir(BatchArchiveDirectory()).filePath(ArchivedBatchFileName(QStringLiteral("ABC.csv"), QDateTime::currentDateTime())), batch);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these variables Qt has no display to open, so a command that tried to build the
    // window would fail here.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("KESTREL_REGISTRY_FILE"), FProgramDir + QStringLiteral("registry.ini"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // The same file the child process is told to use as its registry, so the test can set the two
    // support hosts for a program that runs in a process of its own.
    QSettings registry(FProgramDir + QStringLiteral("registry.ini"), QSettings::IniFormat);
    registry.setValue(QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/NRVSoftware/Kestrel/Settings/SupportHost"),
                      QStringLiteral("127.0.0.1:%1").arg(support.Port()));
    registry.setValue(QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/NRVSoftware/Kestrel/Settings/SupportFtpHost"),
                      QStringLiteral("127.0.0.1:%1").arg(ftp.Port()));
    // Forces the values onto the disk before the first child process starts and reads them.
    registry.sync();
    // Runs the program once and returns its exit code. AOut gets standard output first and
    // standard error behind it, whatever their order in time, so a check with startsWith looks at
    // standard output unless that is empty.
    auto run = [&](const QStringList& AArgs, QString& AOut) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(exe, AArgs);
        EXPECT_TRUE(p.waitForFinished(60000));
        AOut = QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    const QString host = QStringLiteral("-set=ftphost=127.0.0.1:%1").arg(ftp.Port());
    struct Case {
        QStringList args;
        int code;
        QString output;
    };
    // The cases build on each other and must keep their order: -set is saved, so the host, the
    // user and the SFTP choice given in the first run serve the later ones, which change just the
    // password. Exit code 0 stands for success, 1 for a connection that failed and 2 for a command
    // line that was refused.
    const Case cases[] = {
        {{host, "-set=ftpusername=kestrel", "-set=ftppassword=s3cret", "-set=usesftp=False", "-test-ftp"}, 0, "Success\n"},
        {{"-set=ftppassword=wrong", "-test-ftp"}, 1, "Failed: Unable to log in as kestrel"},
        // Two dashes are the same switches.
        {{"--set=ftppassword=s3cret", "--TEST-FTP"}, 0, "Success\n"},
        {{"--set=ftppassword=wrong", "-test-ftp"}, 1, "Failed: Unable to log in as kestrel"},
        {{"-set=ftppassword=s3cret", "/test-ftp"}, 0, "Success\n"},
        {{"-set=nrvftpusername=kestrel", "-set=nrvftppassword=s3cret", "-test-support"}, 0, "Support FTP: Success\nNRV services: HTTP/1."},
        {{"-set=ftppassword=s3cret", "-set=useftptouploadfiles=1", "-set=useemailtouploadfiles=0", "-set=clientids=1.1=ABC;|1.2=NONE;", "-push-last"}, 0,
         "     ABC: sent ABC-"},
        {{"-test-email"}, 2, "-test-email needs the address"},
        {{"--test-email"}, 2, "-test-email needs the address"},
        {{"-push-last=now"}, 2, "-push-last takes no value"},
        {{"--push-last=now"}, 2, "-push-last takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QString out;
        EXPECT_EQ(run(c.args, out), c.code) << out.toStdString();
        EXPECT_TRUE(out.contains(c.output)) << out.toStdString();
    }
    // Only the -push-last case that was accepted can have put this file there; the runs with a
    // value behind the switch were refused.
    EXPECT_EQ(ReadBytes(home + QStringLiteral("ABC.csv")), batch);

    // A mail server that never answers: each line of the report on a line of
    // its own, its title naming the time-out.
    QTcpServer silent;
    // The system completes the connection for a listening socket, but nothing here ever accepts it
    // or sends a greeting. The program therefore waits for the server until its own time-out,
    // which must come within the 60 seconds run allows.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QString out;
    EXPECT_EQ(run({QStringLiteral("-set=smtphost=127.0.0.1:%1").arg(silent.serverPort()), "-test-email=ops@example.com"}, out), 1);
    EXPECT_TRUE(out.startsWith(QStringLiteral("Failed: MAIL NOT SENT: The mail server 127.0.0.1:%1 did not answer in time (time-out)\n")
                                   .arg(silent.serverPort())))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\n          To: ops@example.com\n"))) << out.toStdString();
    // The report is laid out for a box or a mail; on the console its line ends must be bare
    // newlines.
    EXPECT_FALSE(out.contains(QLatin1Char('\r')));
    // The support service down: its label once.
    support.Stop();
    EXPECT_EQ(run({"-test-support"}, out), 1);
    // The label begins a line of its own, after the line for the support FTP server, which is
    // still running.
    EXPECT_TRUE(out.contains(QStringLiteral("\nNRV services: Failed: "))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("NRV services: NRV services"))) << out.toStdString();
}

// Unknown switches and commands that cannot go together are refused before anything runs.
// The commands run without a display, with one dash or two; the log switches
// reach the logger or are refused.
TEST_F(ConnectionTestsProgram, UnknownSwitchesAndCombinationsAreRefused)
{
    const QString exe = FProgramDir + QStringLiteral("KestrelRPro9Configurator");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTREL_CONFIGURATOR_EXE), exe));
    // Held with one dash. The case with two dashes builds its form as "--" plus db.mid(1), which
    // drops the first dash and gives "--database=...".
    const QString db = QStringLiteral("-database=") + FProgramDir + QStringLiteral("rpro.db");
    MakeFixture(FProgramDir + QStringLiteral("rpro.db"), "9.30.120", true);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("KESTREL_REGISTRY_FILE"), FProgramDir + QStringLiteral("registry.ini"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    struct Case {
        QStringList args;
        int code;
        const char* output;
    };
    // Several refusals appear with one dash and with two, and the message names the switch with
    // one dash both times. The empty list stands for starting the window, which cannot work
    // without a display.
    const Case cases[] = {
        {{"-bogus"}, 2, "unknown switch \"-bogus\""},
        {{"-shwo"}, 2, "unknown switch \"-shwo\""},
        {{"-set"}, 2, "-set needs a value"},
        {{"--set"}, 2, "-set needs a value"},
        {{"-support-package", "-test-ftp"}, 2, "each run on their own"},
        {{"-service-status", "-push-last"}, 2, "each run on their own"},
        {{"--service-status", "--push-last"}, 2, "each run on their own"},
        {{"-service-status=x"}, 2, "-service-status takes no value"},
        {{"-support-package=x"}, 2, "-support-package takes no value"},
        {{"--help"}, 0, "Usage: KestrelRPro9Configurator"},
        {{"--version"}, 0, "KestrelRPro9Configurator " KESTREL_FILE_VERSION_TEXT},
        {{"-show"}, 0, "\nftphost="},
        {{"--show", "--loglevel=5"}, 0, "\nftphost="},
        {{"/SHOW"}, 0, "\nftphost="},
        {{"--set=scaninterval=ten"}, 2, "Refused -set=scaninterval=...: \"ten\" is not a whole number"},
        {{"-stores", db}, 0, "1.1\tS1\tOne\tMain\n"},
        {{"--stores", "--" + db.mid(1)}, 0, "1.1\tS1\tOne\tMain\n"},
        {{"--vendors=A", db}, 0, "ACME\tAcme\nAXE\tAxe\n"},
        {{"-show", "-loglevel=abc"}, 2, "\"-loglevel=abc\": the log level is a whole number from 0 to 9"},
        {{"-show", "-loglevel=-5"}, 2, "the log level is a whole number from 0 to 9"},
        {{"-show", "-loglevel=10"}, 2, "the log level is a whole number from 0 to 9"},
        {{"-show", "-loglevel=99999999999"}, 2, "the log level is a whole number from 0 to 9"},
        {{}, 2, "there is no display for the configuration window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(exe, c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), c.code) << out.toStdString();
        EXPECT_TRUE(out.contains(QLatin1String(c.output))) << out.toStdString();
        // The usage text is expected when the switches themselves are wrong. It is not asked for
        // when there were no arguments or when a -set was understood but its value refused, as
        // with "ten"; a bare "-set" has no "set=" in it and still needs it.
        if (c.code == 2 && !c.args.isEmpty() && !c.args.first().contains(QLatin1String("set="))) {
            EXPECT_TRUE(out.contains(QLatin1String("Usage: KestrelRPro9Configurator"))) << out.toStdString();
        }
    }
    // Neither showing settings nor a refused -set may create the configuration file.
    EXPECT_FALSE(QFile::exists(FProgramDir + QStringLiteral("KestrelRPro9.cfg")));
    // The log level of the switch is the one the logger started with.
    const QStringList logs = QDir(FProgramDir + QStringLiteral("logs")).entryList({QStringLiteral("KestrelRPro9Configurator_*.log")});
    ASSERT_FALSE(logs.isEmpty());
    const QString log = ReadText(FProgramDir + QStringLiteral("logs/") + logs.first());
    // The 5 comes from the one accepted run with --loglevel=5. Either kind of line end is taken.
    EXPECT_TRUE(log.contains(QStringLiteral("| LogLevel = 5\n")) || log.contains(QStringLiteral("| LogLevel = 5\r\n"))) << log.toStdString();
}

// SIGTERM to -push-last during a stalled upload: the transfer ends, the log
// and the output say so, and the exit code is not 0. Under a temporary name
// the server's good file stays as it was.
TEST_F(ConnectionTestsProgram, ASigtermEndsPushLastAndSaysWhatTheServerMayHold)
{
    const QString exe = FProgramDir + QStringLiteral("KestrelRPro9Configurator");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTREL_CONFIGURATOR_EXE), exe));
    const QString home = FProgramDir + QStringLiteral("ftphome/");
    QDir().mkpath(home);
    QDir().mkpath(BatchArchiveDirectory());
    QByteArray big;
    // About 6.7 million bytes, so the upload is far from finished when the server stalls and the
    // signal arrives.
    for (int i = 0; i < 400000; ++i)
        big += QByteArray::number(400000000000LL + i) + ',' + QByteArray::number(i % 50) + "\r\n";
    WriteBytes(QDir(BatchArchiveDirectory()).filePath(ArchivedBatchFileName(QStringLiteral("ABC.csv"), QDateTime::currentDateTime())), big);
    const QByteArray good = "400000000001,5\r\n";
    struct Case {
        const char* name;
        const char* temporaryName;
        const char* warning;
        const char* stalledFile;
    };
    // Under the real name the bytes go straight into ABC.csv, so the warning has to say that the
    // file may be cut short. Under a temporary name they go into ABC.csv.part, and the warning
    // says that only this one was ended.
    const Case cases[] = {
        {"under the real name", "false", "The stop may have cut the upload of ABC.csv short", "ABC.csv"},
        {"under a temporary name", "true", "The stop ended the upload of ABC.csv under its temporary name", "ABC.csv.part"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Old logs go, so that the lines looked for below can only come from this pass.
        QDir(FProgramDir + QStringLiteral("logs")).removeRecursively();
        for (const QString& name : QDir(home).entryList(QDir::Files))
            QFile::remove(home + name);
        // Put back in each pass, because the case under the real name writes over it.
        WriteBytes(home + QStringLiteral("ABC.csv"), good);
        TPeerProcess ftp;
        ASSERT_TRUE(ftp.StartPython(QStringLiteral("ftp_peer.py"), {home, "kestrel", "s3cret", "--stall-data"})) << ftp.Output().toStdString();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTREL_REGISTRY_FILE"), FProgramDir + QStringLiteral("registry.ini"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        QSettings registry(FProgramDir + QStringLiteral("registry.ini"), QSettings::IniFormat);
        registry.setValue(QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/NRVSoftware/Kestrel/Settings/UploadUnderTemporaryName"),
                          QLatin1String(c.temporaryName));
        registry.sync();
        QProcess push;
        push.setProcessEnvironment(env);
        push.start(exe, {QStringLiteral("-set=ftphost=127.0.0.1:%1").arg(ftp.Port()), "-set=ftpusername=kestrel", "-set=ftppassword=s3cret",
                         "-set=useftptouploadfiles=1", "-set=usesftp=False", "-set=useemailtouploadfiles=0",
                         "-set=clientids=1.1=ABC;|1.2=DEF;", "-push-last"});
        // The good file has just 16 bytes, so it cannot satisfy this wait in the first case; 65536
        // bytes mean that the new upload has reached the server. On failure the program's output
        // and log are printed, as nothing else would tell why it never got that far.
        ASSERT_TRUE(WaitFor([&] { return QFileInfo(home + QLatin1String(c.stalledFile)).size() >= 65536; }, 30000))
            << push.readAllStandardOutput().toStdString() << push.readAllStandardError().toStdString()
            << ReadText(LogFile(QStringLiteral("KestrelRPro9Configurator"))).toStdString();
        ::kill(pid_t(push.processId()), SIGTERM);
        ASSERT_TRUE(push.waitForFinished(5000));
        // A process killed by the signal would count as crashed. A normal exit with code 1 shows
        // that the program caught SIGTERM, ended the transfer and left by its own way.
        EXPECT_EQ(push.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(push.exitCode(), 1);
        const QString out = QString::fromUtf8(push.readAllStandardOutput());
        EXPECT_TRUE(out.contains(QStringLiteral("Push Last was stopped; not every batch was sent."))) << out.toStdString();
        EXPECT_TRUE(out.contains(QLatin1String(c.warning))) << out.toStdString();
        const QString log = ReadText(LogFile(QStringLiteral("KestrelRPro9Configurator")));
        EXPECT_TRUE(log.contains(QStringLiteral("transfer aborted: stop requested"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral(" WARNING |btnPushLastClick")) && log.contains(QLatin1String(c.warning))) << log.toStdString();
        // Only this case can ask for the old content: under the real name the stalled upload has
        // already replaced it.
        if (QLatin1String(c.temporaryName) == QLatin1String("true")) {
            EXPECT_EQ(ReadBytes(home + QStringLiteral("ABC.csv")), good);
        }
    }
}

}  // namespace
