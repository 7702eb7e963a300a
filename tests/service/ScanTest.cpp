#include "RProFixture.h"
#include "uKestrelRunJournal.h"
#include "uKestrelRunLock.h"
#include "ServiceTestSupport.h"
#include "uVkAbstractRequest.h"
#include "uVkTextStream.h"
#include "uKestrelBatchLines.h"
#include "uKestrelBatchWriter.h"
#include "uKestrelConfigKeys.h"
#include "uKestrelServiceStatus.h"
#include "uVkFileWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QBuffer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <thread>

using namespace kestrel;
using namespace testsupport;

namespace {

// The scan's record writer, as a run calls it.
TClientScan RecordWriter(TConfigStore& AStore)
{
    TClientScanRun run;
    run.Aborted = [] { return false; };
    run.ShuttingDown = [] { return false; };
    return TClientScan(AStore, run);
}

QStringList SortedLines(const QByteArray& AContent)
{
    QStringList lines = QString::fromLatin1(AContent).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

// A connector over the hand-worked Retail Pro database, uploading to a local FTP server.
class Scan : public ConnectorFixture {
protected:
    void SetUp() override
    {
        ConnectorFixture::SetUp();
        FHome = FProgramDir + QStringLiteral("ftphome/");
        QDir().mkpath(FHome);
        FDatabase = FProgramDir + QStringLiteral("rpro.db");
        MakeFixture(FDatabase, "9.30.120", true);
        Database.SetEmbeddedFile(FDatabase);
        ConnectorSettings.ScanScheduling = 1;
        ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;"), QStringLiteral("1.2=ABC;"), QStringLiteral("1.3=ABC;"),
                                          QStringLiteral("2.1=XYZ;")};
        ConnectorSettings.UseEmailToUploadFiles = false;
        ConnectorSettings.FtpUserName = QStringLiteral("kestrel");
        ConnectorSettings.FtpPassword = QStringLiteral("s3cret");
        ConnectorSettings.FtpHost = QStringLiteral("127.0.0.1:1");  // nobody there unless a server is started
        ConnectorSettings.LastSuccessfulUpload = vk::EncodeDateTime(2024, 1, 1);
        Store.SaveConfig();
    }
    void StartFtp(const QStringList& AMisbehaviour = {})
    {
        ASSERT_TRUE(FFtp.StartPython(QStringLiteral("ftp_peer.py"),
                                     QStringList{FHome, QStringLiteral("kestrel"), QStringLiteral("s3cret")} + AMisbehaviour))
            << FFtp.Output().toStdString();
        ConnectorSettings.FtpHost = QStringLiteral("127.0.0.1:%1").arg(FFtp.Port());
        Store.SaveConfig();
    }
    // A support double that keeps every notice it takes (Notices()).
    void StartSupport()
    {
        FNotices = FProgramDir + QStringLiteral("notices.jsonl");
        ASSERT_TRUE(FSupport.StartPython(QStringLiteral("support_peer.py"), {vk::EnvelopeKey(), FNotices, QStringLiteral("success")}));
        SendSupportNoticesTo(FSupport.Port());
    }
    QString Notices() const { return ReadText(FNotices); }
    // AOneShot: as -runonce runs.
    std::unique_ptr<TdlgConnectorLogic> Logic(bool AOneShot = false)
    {
        auto logic = std::make_unique<TdlgConnectorLogic>(Store, Database, true, AOneShot);
        logic->SetUptimeSource([] { return quint64(3600000); });
        logic->SetPauseScale(0.02);
        return logic;
    }
    QStringList Archived() const
    {
        return QDir(FProgramDir + QStringLiteral("Batch/Archive/Kestrel")).entryList(QDir::Files, QDir::Name);
    }
    QByteArray ArchivedContent(const QString& APrefix) const
    {
        for (const QString& name : Archived())
            if (name.startsWith(APrefix))
                return ReadBytes(FProgramDir + QStringLiteral("Batch/Archive/Kestrel/") + name);
        return {};
    }

    // 6000 items, all mapped to the client ABC.
    void MakeBigDatabase()
    {
        FDatabase = FProgramDir + QStringLiteral("big.db");
        QProcess make;
        make.start(PeerPython(), {QStringLiteral(KESTREL_SCRIPTS_DIR "/make_sample_db.py"), FDatabase, QStringLiteral("--items"),
                                  QStringLiteral("6000")});
        ASSERT_TRUE(make.waitForFinished(60000));
        Database.SetEmbeddedFile(FDatabase);
        ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;")};
        Store.SaveConfig();
    }

    QString FHome;
    QString FDatabase;
    TPeerProcess FFtp;
    QString FNotices;
    TPeerProcess FSupport;
};

const QStringList AbcLines = {QStringLiteral("L102,2"), QStringLiteral("U101,13"), QStringLiteral("U104,1")};

TEST_F(Scan, ARunWritesUploadsArchivesAndRecordsTheUpload)
{
    StartFtp();
    StartSupport();
    const vk::TDateTime before = vk::Now();

    auto logic = Logic();
    logic->Enable();
    EXPECT_TRUE(logic->RunNow());

    EXPECT_EQ(SortedLines(ReadBytes(FHome + QStringLiteral("ABC.csv"))), AbcLines);
    EXPECT_EQ(SortedLines(ReadBytes(FHome + QStringLiteral("XYZ.csv"))), QStringList{QStringLiteral("U104,100")});
    EXPECT_EQ(ArchivedContent(QStringLiteral("ABC-")), ReadBytes(FHome + QStringLiteral("ABC.csv")));
    for (const QString& name : Archived())
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^(ABC|XYZ)-\d{8}-\d{6}\.csv$)")).match(name).hasMatch()) << name.toStdString();
    EXPECT_TRUE(QDir(FProgramDir + QStringLiteral("Batch")).entryList({QStringLiteral("*.csv")}, QDir::Files).isEmpty());

    Store.ResetConnectorSettings();
    ASSERT_TRUE(Store.LoadConfig());
    EXPECT_GE(ConnectorSettings.LastSuccessfulUpload, before - 1.0 / 86400);
    EXPECT_GE(ConnectorSettings.LastQuery, before - 1.0 / 86400);
    // Fewer than 100 records: support hears of it, for each client.
    EXPECT_EQ(Notices().count(QStringLiteral("\"LogMessage\": [\"The number of processed records for Kestrel was ")), 2);
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("|IdFTP1AfterPut") + QString(36, QLatin1Char(' ')) + QStringLiteral("|      ...put completed.")));
    EXPECT_TRUE(log.contains(QStringLiteral("| ======Run completed=======")));
}

TEST_F(Scan, WithTheFtpServerDownEveryClientIsStillArchivedAndSaved)
{
    auto logic = Logic();
    logic->Enable();
    EXPECT_FALSE(logic->RunNow());
    EXPECT_EQ(logic->LastRunOutcome(), TRunOutcome::UploadFailed);
    EXPECT_EQ(SortedLines(ArchivedContent(QStringLiteral("ABC-"))), AbcLines);
    EXPECT_FALSE(ArchivedContent(QStringLiteral("XYZ-")).isEmpty());
    Store.ResetConnectorSettings();
    ASSERT_TRUE(Store.LoadConfig());
    EXPECT_EQ(ConnectorSettings.LastSuccessfulUpload, vk::EncodeDateTime(2024, 1, 1));  // nothing was uploaded
    const QStringList messages = LogMessages();
    EXPECT_EQ(messages.filter(QRegularExpression(QStringLiteral(
                  "^FTP upload of (ABC|XYZ).csv failed while connecting to FTP server: .*\\(client (ABC|XYZ), host 127.0.0.1:1\\)$"))).size(),
              2);
}

TEST_F(Scan, AFailingMailStopsOnlyItsOwnClient)
{
    ConnectorSettings.UseFtpToUploadFiles = false;
    ConnectorSettings.UseEmailToUploadFiles = true;
    ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;ops@example.com"), QStringLiteral("2.1=XYZ;ops@example.com")};
    ConnectorSettings.SmtpHost = QStringLiteral("127.0.0.1");  // nobody answers on 465 there
    Store.SaveConfig();
    StartSupport();
    auto logic = Logic();
    logic->Enable();
    EXPECT_FALSE(logic->RunNow());
    // A mail that could not go is a failed upload, as a refused FTP upload is.
    EXPECT_EQ(logic->LastRunOutcome(), TRunOutcome::UploadFailed);
    // The batches were complete: both are archived, and XYZ was tried after ABC failed.
    EXPECT_FALSE(ArchivedContent(QStringLiteral("ABC-")).isEmpty());
    EXPECT_FALSE(ArchivedContent(QStringLiteral("XYZ-")).isEmpty());
    const QString log = Log();
    EXPECT_EQ(log.count(QStringLiteral("EMailConnectError in TKestrelSMTP.TransmitBatch while sending the batch to 127.0.0.1:465: ")), 2);
    for (const char* client : {"ABC", "XYZ"})
        EXPECT_EQ(LogMessages()
                      .filter(QStringLiteral("E-mail upload of %1.csv failed: ").arg(QLatin1String(client)))
                      .filter(QStringLiteral("(client %1, host 127.0.0.1:465)").arg(QLatin1String(client)))
                      .size(),
                  1)
            << client;
    EXPECT_FALSE(log.contains(QStringLiteral("gets no batch")));
    EXPECT_TRUE(log.contains(QStringLiteral("======Run completed, but at least one upload failed")));
    // Support hears of each failed mail once.
    const QString area = QStringLiteral("\"Area\": [\"Connector.TransmitBatch while sending the batch by e-mail\"]");
    EXPECT_TRUE(WaitFor([&] { return Notices().count(area) == 2; })) << Notices().toStdString();
    // Scheduling resumes after the failed run.
    EXPECT_TRUE(log.contains(QStringLiteral("| Idle.  Next run will start at ")));
}

// A run logs in to its FTP server once for all its clients, and again only
// after an upload failed (the failure closes the connection).
TEST_F(Scan, ARunLogsInOncePerServerAndAgainAfterAFailure)
{
    struct Case {
        const char* name;
        QStringList misbehaviour;
        int logins;
        QStringList uploaded;
    };
    const Case cases[] = {
        {"every upload succeeds", {}, 1, {"ABC.csv", "DEF.csv", "XYZ.csv"}},
        {"the first upload is refused", {"--reply", "STOR=553:1"}, 2, {"DEF.csv", "XYZ.csv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString logins = FProgramDir + QStringLiteral("logins.txt");
        QFile::remove(logins);
        for (const QString& name : QDir(FHome).entryList(QDir::Files))
            QFile::remove(FHome + name);
        StartFtp(QStringList{QStringLiteral("--logins"), logins} + c.misbehaviour);
        ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;"), QStringLiteral("1.2=DEF;"), QStringLiteral("2.1=XYZ;")};
        Store.SaveConfig();
        auto logic = Logic();
        logic->Enable();
        logic->RunNow();
        logic.reset();
        FFtp.Stop();
        EXPECT_EQ(QDir(FHome).entryList(QDir::Files, QDir::Name), c.uploaded);
        EXPECT_EQ(ReadText(logins).count(QStringLiteral("LOGIN kestrel")), c.logins) << ReadText(logins).toStdString();
    }
    // Each client's transmission is one critical section of the run.
    const QString log = Log();
    EXPECT_EQ(log.count(QStringLiteral("|Connector.TransmitBatch").leftJustified(51) + QStringLiteral("| Entering critical section")), 6);
    EXPECT_EQ(log.count(QStringLiteral("|Connector.TransmitBatch").leftJustified(51) + QStringLiteral("| Leaving critical section")), 6);
}

TEST_F(Scan, OneClientsFaultStopsNoOther)
{
    StartFtp();
    const QString longID(300, QLatin1Char('L'));
    ConnectorSettings.ClientIDList = {QStringLiteral("1.x=BADSTORE;"),  QStringLiteral("1.1=") + longID + QLatin1Char(';'),
                                      QStringLiteral("1.1=A/BC;"),      QStringLiteral("1.2=ABC;"),
                                      QStringLiteral("1.3=...;"),       QStringLiteral("2.1=XYZ;"),
                                      QStringLiteral("1.2=NOFILE;"),    QStringLiteral("Q.1=BADSBS;")};
    Store.SaveConfig();
    QDir().mkpath(BatchWritingPath(FProgramDir + QStringLiteral("Batch/NOFILE.csv")));  // its batch file cannot be created
    StartSupport();
    auto logic = Logic();
    logic->Enable();
    EXPECT_FALSE(logic->RunNow());
    EXPECT_EQ(logic->LastRunOutcome(), TRunOutcome::Failed);
    // "A/BC" and "ABC" would both write ABC.csv, which the receiver reads as ABC's: neither is sent.
    EXPECT_FALSE(QFile::exists(FHome + QStringLiteral("ABC.csv")));
    EXPECT_EQ(SortedLines(ReadBytes(FHome + QStringLiteral("XYZ.csv"))), QStringList{QStringLiteral("U104,100")});
    const QStringList errors = LogMessages().filter(QRegularExpression(QStringLiteral("gets no batch|neither gets a batch")));
    EXPECT_EQ(errors.size(), 6) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(errors.filter(QStringLiteral("in ScanInventory while opening stream (client NOFILE gets no batch in this run)")).size(), 1);
    EXPECT_EQ(errors.filter(QStringLiteral("Client IDs \"A/BC\" and \"ABC\" would both write the batch file \"ABC.csv\"")).size(), 1);
    EXPECT_EQ(errors.filter(QStringLiteral("gives a batch file name of 300 characters")).size(), 1);
    EXPECT_EQ(errors.filter(QStringLiteral("Client ID \"...\" holds no character usable in a file name")).size(), 1);
    EXPECT_EQ(errors.filter(QStringLiteral("(client BADSTORE gets no batch in this run)")).size(), 1);
    EXPECT_EQ(errors.filter(QStringLiteral("The subsidiary \"Q\" may only be a subsidiary number")).size(), 1);
    // Support hears of each of the six, the refused client IDs among them.
    const auto faults = [&] {
        return Notices().split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QRegularExpression(QStringLiteral(R"re("LogType": \["(ERROR|EXCEPTION)"\])re")));
    };
    EXPECT_TRUE(WaitFor([&] { return faults().size() == 6; })) << Notices().toStdString();
    EXPECT_TRUE(Notices().contains(QStringLiteral("gives a batch file name of 300 characters")));
    // The journal of runs names the one client sent and the seven that got no batch.
    const TJournalRead journal = ReadRunJournal(TRunJournal::DefaultDirectory());
    ASSERT_EQ(journal.Runs.size(), 1);
    EXPECT_EQ(journal.Runs[0].Outcome, QStringLiteral("failed"));
    QStringList sent;
    QStringList failed;
    for (const TClientRecord& client : journal.Runs[0].Clients)
        (client.Failed ? failed : sent) << client.ClientID;
    EXPECT_EQ(sent, QStringList{QStringLiteral("XYZ")});
    failed.sort();
    EXPECT_EQ(failed, (QStringList{QStringLiteral("..."), QStringLiteral("A/BC"), QStringLiteral("ABC"), QStringLiteral("BADSBS"),
                                   QStringLiteral("BADSTORE"), longID, QStringLiteral("NOFILE")}));
}

TEST_F(Scan, AVendorCodeWithAQuoteSelectsItsItems)
{
    StartFtp();
    QProcess sql;
    sql.start(QStringLiteral("sqlite3"), {FDatabase, QStringLiteral("update invn_sbs set vend_code='O''BRIEN' where vend_code='ACME';"
                                                                    "update vendor set vend_code='O''BRIEN' where vend_code='ACME';")});
    ASSERT_TRUE(sql.waitForFinished(30000));
    ASSERT_EQ(sql.exitCode(), 0) << sql.readAllStandardError().toStdString();
    ConnectorSettings.VendorList = {QStringLiteral("O'BRIEN=true"), QStringLiteral("BETA=false")};
    Store.SaveConfig();
    auto logic = Logic();
    logic->Enable();
    EXPECT_TRUE(logic->RunNow());
    EXPECT_EQ(SortedLines(ReadBytes(FHome + QStringLiteral("ABC.csv"))), (QStringList{QStringLiteral("U101,13"), QStringLiteral("U104,1")}));
}

TEST_F(Scan, ADatabaseWithoutTheLocalUpcColumnSaysSo)
{
    StartSupport();
    FDatabase = FProgramDir + QStringLiteral("no-local-upc.db");
    MakeFixture(FDatabase, "9.30.120", false);
    Database.SetEmbeddedFile(FDatabase);
    auto logic = Logic();
    logic->Enable();
    EXPECT_FALSE(logic->RunNow());
    const QStringList errors = LogMessages().filter(QStringLiteral("The Retail Pro database has no column LOCAL_UPC of the table CMS.INVN_SBS"));
    EXPECT_EQ(errors.size(), 2);  // at start-up and with the skipped run
    EXPECT_TRUE(WaitFor([&] { return Notices().contains(QStringLiteral("it has no column LOCAL_UPC")); }));
}

TEST_F(Scan, AnAdministratorsChangeDuringARunIsKept)
{
    StartFtp();
    auto logic = Logic();
    logic->Enable();  // the service holds the settings as they are now
    QFile::copy(QStringLiteral(KESTREL_CONFIGURATOR_EXE), FProgramDir + QStringLiteral("KestrelRPro9Configurator"));
    QProcess configurator;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    configurator.setProcessEnvironment(env);
    configurator.start(FProgramDir + QStringLiteral("KestrelRPro9Configurator"),
                       {QStringLiteral("-set=upcpadlength=7"), QStringLiteral("-set=runimmediate=1")});
    ASSERT_TRUE(configurator.waitForFinished(30000));
    ASSERT_EQ(configurator.exitCode(), 0) << configurator.readAllStandardError().toStdString();
    const vk::TDateTime before = vk::Now();
    EXPECT_TRUE(logic->RunNow());
    Store.ResetConnectorSettings();
    ASSERT_TRUE(Store.LoadConfig());
    EXPECT_EQ(ConnectorSettings.UpcPadLength, 7);
    EXPECT_TRUE(ConnectorSettings.RunImmediate);
    EXPECT_GE(ConnectorSettings.LastSuccessfulUpload, before - 1.0 / 86400);
}

TEST_F(Scan, AFullBatchDiskSendsAndArchivesNothing)
{
    StartFtp();
    MakeBigDatabase();
    QDir().mkpath(FProgramDir + QStringLiteral("Batch/Archive/Kestrel"));
    TTinyDisk disk(FProgramDir + QStringLiteral("Batch"), 16);
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small file system was refused";
    QDir().mkpath(FProgramDir + QStringLiteral("Batch/Archive/Kestrel"));
    StartSupport();
    auto logic = Logic();
    logic->Enable();
    EXPECT_FALSE(logic->RunNow());
    EXPECT_EQ(logic->LastRunOutcome(), TRunOutcome::Failed);
    EXPECT_FALSE(QFile::exists(FHome + QStringLiteral("ABC.csv")));
    EXPECT_FALSE(QFile::exists(FProgramDir + QStringLiteral("Batch/ABC.csv")));
    EXPECT_TRUE(Archived().isEmpty());
    const QStringList messages = LogMessages();
    EXPECT_EQ(messages.filter(QStringLiteral("Cannot write the batch file")).size(), 1) << messages.join('\n').toStdString();
    EXPECT_TRUE(WaitFor([&] { return Notices().count(QStringLiteral("\"LogMessage\": [\"EBatchWriteError: Cannot write the batch file")) == 1; }))
        << Notices().toStdString();
}

TEST_F(Scan, AFullArchiveDiskKeepsNoPartOfABatchAndSaysSo)
{
    StartFtp();
    MakeBigDatabase();
    const QString archive = FProgramDir + QStringLiteral("Batch/Archive/Kestrel");
    TTinyDisk disk(archive, 64);
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small file system was refused";
    disk.Fill(4096);
    auto logic = Logic();
    logic->Enable();
    EXPECT_FALSE(logic->RunNow());
    EXPECT_EQ(logic->LastRunOutcome(), TRunOutcome::Failed);
    // The upload went out whole; the archive holds nothing of it, not even a temporary file.
    const QByteArray sent = ReadBytes(FHome + QStringLiteral("ABC.csv"));
    EXPECT_GT(sent.count("\r\n"), 5000);
    EXPECT_EQ(QDir(archive).entryList(QDir::Files), QStringList{QStringLiteral("filler")});
    EXPECT_EQ(ReadBytes(FProgramDir + QStringLiteral("Batch/ABC.csv")), sent);
    const QStringList messages = LogMessages();
    const QStringList errors = messages.filter(QStringLiteral("could not be archived as"));
    ASSERT_EQ(errors.size(), 1) << messages.join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("No space left on device"))) << errors[0].toStdString();
    EXPECT_EQ(messages.filter(QStringLiteral("Run completed with errors: a batch sent could not be archived")).size(), 1);
}

TEST_F(Scan, ARefusedUploadNamesItsStepAndTheServersStatusLines)
{
    StartFtp({QStringLiteral("--reply"), QStringLiteral("STOR=552")});
    ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;")};
    Store.SaveConfig();
    auto logic = Logic();
    logic->Enable();
    EXPECT_FALSE(logic->RunNow());
    const QStringList messages = LogMessages();
    EXPECT_EQ(messages.filter(QRegularExpression(QStringLiteral("^FTP upload of ABC.csv failed while calling FTP Put: .*552"))).size(), 1)
        << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.filter(QStringLiteral("while disconnecting")).isEmpty());
    EXPECT_FALSE(messages.filter(QRegularExpression(QStringLiteral("^     \\.\\.\\.status: 552"))).isEmpty());
    // A forward-only query knows its count only at the end.
    EXPECT_TRUE(messages.filter(QStringLiteral("-1 inventory items")).isEmpty());
    EXPECT_FALSE(messages.filter(QRegularExpression(QStringLiteral("^     Rows read\\.+[1-9]"))).isEmpty());
}

// Support reads one ERROR line per failed upload (client, host:port, step,
// reason), and the run's summary; the details stay at INFO.
TEST_F(Scan, AFailedUploadIsOneErrorLine)
{
    struct Case {
        const char* name;
        bool ftp, sftp, mail;
        QStringList ftpOptions;  // the FTP peer's misbehaviour; empty: no FTP peer
        const char* error;       // what the one ERROR line holds
        const char* smtpHost = "127.0.0.1:1";
        const char* host = "host 127.0.0.1:";
    };
    const Case cases[] = {
        {"FTP refuses the file", true, false, false, {"--reply", "STOR=552"}, "FTP upload of ABC.csv failed while calling FTP Put: "},
        {"FTP server down", true, false, false, {}, "FTP upload of ABC.csv failed while connecting to FTP server: "},
        {"SFTP server down", true, true, false, {}, "Unable to connect to SFTP server: "},
        {"mail server down", false, false, true, {}, "E-mail upload of ABC.csv failed: Unable to reach the mail server"},
        {"no mail server set", false, false, true, {}, "e-mail upload is on, but no mail server is set", "", "host none"},
    };
    StartSupport();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartTestLog();
        ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;ops@example.com")};
        ConnectorSettings.UseFtpToUploadFiles = c.ftp;
        ConnectorSettings.UseSftp = c.sftp;
        ConnectorSettings.UseEmailToUploadFiles = c.mail;
        ConnectorSettings.FtpHost = QStringLiteral("127.0.0.1:1");
        ConnectorSettings.SmtpHost = QLatin1String(c.smtpHost);
        ConnectorSettings.LastSuccessfulUpload = vk::EncodeDateTime(2024, 1, 1);
        ConnectorSettings.FtpUserName = QStringLiteral("kestrel");
        ConnectorSettings.FtpPassword = QStringLiteral("s3cret");
        Store.SaveConfig();
        if (!c.ftpOptions.isEmpty())
            StartFtp(c.ftpOptions);
        auto logic = Logic();
        logic->Enable();
        EXPECT_FALSE(logic->RunNow());
        EXPECT_EQ(logic->LastRunOutcome(), TRunOutcome::UploadFailed);
        vk::EndAppLogging();
        const QStringList errors = LogLines(LogFile(QStringLiteral("UnitTest"))).filter(QStringLiteral(" ERROR   |"));
        EXPECT_EQ(errors.size(), 2) << errors.join('\n').toStdString();
        if (errors.size() < 2)
            continue;
        EXPECT_TRUE(errors[0].contains(QLatin1String(c.error))) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(QStringLiteral("client ABC"))) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(QLatin1String(c.host))) << errors[0].toStdString();
        EXPECT_TRUE(errors[1].contains(QStringLiteral("======Run completed, but at least one upload failed")));
        Store.ResetConnectorSettings();
        ASSERT_TRUE(Store.LoadConfig());
        EXPECT_EQ(ConnectorSettings.LastSuccessfulUpload, vk::EncodeDateTime(2024, 1, 1));
        FFtp.Stop();
        QFile::remove(FProgramDir + QStringLiteral("logs/") + QFileInfo(LogFile(QStringLiteral("UnitTest"))).fileName());
    }
}

// The lines support compares with the documented layout.
TEST_F(Scan, TheLogLinesOfAClientAndOfASaveAreAsDocumented)
{
    ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;a@x.example"), QStringLiteral("1.2=ABC;"), QStringLiteral("2.1=XYZ;")};
    Store.SaveConfig();
    auto logic = Logic();
    logic->Enable();
    logic->RunNow();
    const QStringList messages = LogMessages();
    EXPECT_EQ(messages.filter(QStringLiteral("     parsing [1:1:a@x.example,2]")).size(), 1) << messages.join('\n').toStdString();
    EXPECT_EQ(messages.filter(QStringLiteral("     parsing [2:1:]")).size(), 1);
    for (const char* line : {"Writing config values to list", "Encrypting list", "Writing config to file", "Config values written to list"})
        EXPECT_FALSE(messages.filter(QLatin1String(line)).isEmpty()) << line;
    // A failed load names the step of the Part's groups.
    for (const auto& [key, step] : {std::pair{"clientids", "setting client IDs"}, std::pair{"sleepend", "setting flags"},
                                    std::pair{"fridaytime3", "setting schedule"}, std::pair{"runimmediate", "setting debug values"},
                                    std::pair{"upcpadlength", "setting FTP Values"}, std::pair{"nrvftppassword", "setting NRV FTP Values"},
                                    std::pair{"lastsuccessfulupload", "setting notifier values"}})
        EXPECT_EQ(FindConfigKey(QLatin1String(key))->LoadStep, QLatin1String(step)) << key;
}

TEST_F(Scan, AFailedFtpUploadDoesNotKeepTheMailFromGoing)
{
    ConnectorSettings.UseEmailToUploadFiles = true;
    ConnectorSettings.SmtpHost = QStringLiteral("127.0.0.1:1");  // nobody there either
    ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;ops@example.com")};
    Store.SaveConfig();
    auto logic = Logic();
    logic->Enable();
    EXPECT_FALSE(logic->RunNow());
    const QStringList messages = LogMessages();
    const auto indexOf = [&](const QString& AText) {
        for (int i = 0; i < messages.size(); ++i)
            if (messages[i].contains(AText))
                return i;
        return -1;
    };
    const int ftp = indexOf(QStringLiteral("FTP upload of ABC.csv failed"));
    const int mail = indexOf(QStringLiteral("E-mail upload of ABC.csv failed"));
    ASSERT_GE(ftp, 0);
    ASSERT_GE(mail, 0);
    EXPECT_LT(ftp, mail);  // FTP first, and its failure did not stop the e-mail
}

TEST_F(Scan, SupportHearsOfStaleUploadsAndOfTheStart)
{
    StartSupport();
    ConnectorSettings.NotifyOnStartup = true;
    Store.SaveConfig();
    QFile::rename(FDatabase, FDatabase + QStringLiteral(".later"));  // not ready at the start
    auto logic = Logic();
    logic->Enable();
    const auto count = [&](const char* AText) { return Notices().count(QLatin1String(AText)); };
    EXPECT_TRUE(WaitFor([&] { return count("\"LogMessage\": [\"The Kestrel service has restarted.\"]") == 1; }));
    EXPECT_EQ(count("\"LogMessage\": [\"The database was not ready.\"]"), 1);

    struct Case {
        double DaysSinceUpload;
        bool MailUpload;
        int Alerts;
    };
    const Case cases[] = {{3, false, 1}, {3, true, 0}, {1, false, 0}};
    int expected = 0;
    for (const Case& c : cases) {
        ConnectorSettings.LastSuccessfulUpload = vk::Now() - c.DaysSinceUpload;
        ConnectorSettings.UseEmailToUploadFiles = c.MailUpload;
        logic->CheckLastSuccessfulRun();
        expected += c.Alerts;
        EXPECT_TRUE(WaitFor([&] { return count("\"LogMessage\": [\"No successful uploads since ") == expected; }))
            << c.DaysSinceUpload << " days, mail " << c.MailUpload;
    }
}

TEST_F(Scan, AnSftpConnectionFailureIsNotAnUpload)
{
    ConnectorSettings.UseSftp = true;
    Store.SaveConfig();
    auto logic = Logic();
    logic->Enable();
    EXPECT_FALSE(logic->RunNow());
    EXPECT_EQ(logic->LastRunOutcome(), TRunOutcome::UploadFailed);
    Store.ResetConnectorSettings();
    ASSERT_TRUE(Store.LoadConfig());
    EXPECT_EQ(ConnectorSettings.LastSuccessfulUpload, vk::EncodeDateTime(2024, 1, 1));
    EXPECT_EQ(LogMessages().filter(QStringLiteral("Unable to connect to SFTP server: Unable to connect to 127.0.0.1:1")).size(), 2);
}

TEST_F(Scan, MissingDataWithRestartEndsTheProgramBeforeSending)
{
    StartFtp();
    ConnectorSettings.RestartOnMissingData = true;
    Store.SaveConfig();
    auto logic = Logic();
    int exitCode = -1;
    logic->SetExitHandler([&](int ACode) { exitCode = ACode; });
    logic->Enable();
    logic->RunNow();
    EXPECT_EQ(exitCode, 1);
    EXPECT_FALSE(QFile::exists(FHome + QStringLiteral("ABC.csv")));
    EXPECT_EQ(SortedLines(ReadBytes(FProgramDir + QStringLiteral("Batch/ABC.csv"))), AbcLines);  // stays for the next run
    EXPECT_TRUE(Archived().isEmpty());
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Database issues detected; restarting service in 10 seconds...")));
    // The closing line says where the batch is, not that none was kept.
    EXPECT_TRUE(log.contains(QStringLiteral("======Run ended for \"restartonmissingdata\": a batch of fewer than 100 records was not sent; it "
                                            "stays in Batch/ for the next run, and the program ends with exit code 1=======")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("no incomplete batch was kept")));
}

TEST_F(Scan, AStopDuringARunEndsItAtTheNextCheckWithNothingSent)
{
    StartFtp();
    MakeBigDatabase();
    auto logic = Logic();
    logic->Enable();
    // The stop request arrives from another thread while the run writes the batch.
    std::thread stopper([&] {
        WaitFor([&] { return QFile::exists(BatchWritingPath(FProgramDir + QStringLiteral("Batch/ABC.csv"))); }, 60000);
        logic->Disable();
    });
    EXPECT_FALSE(logic->RunNow());
    stopper.join();
    EXPECT_EQ(logic->LastRunOutcome(), TRunOutcome::Interrupted);
    EXPECT_FALSE(QFile::exists(FHome + QStringLiteral("ABC.csv")));
    EXPECT_FALSE(logic->ProcessTimer().isActive());
    // The half-written batch is neither left as a batch nor archived.
    EXPECT_FALSE(QFile::exists(FProgramDir + QStringLiteral("Batch/ABC.csv")));
    EXPECT_FALSE(QFile::exists(BatchWritingPath(FProgramDir + QStringLiteral("Batch/ABC.csv"))));
    EXPECT_TRUE(Archived().isEmpty());
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Terminating on-hand scan -- service is shutting down.")));
    EXPECT_TRUE(log.contains(QStringLiteral("======Run interrupted")));
    EXPECT_FALSE(log.contains(QStringLiteral("======Run completed")));
}

// The batches go out, but the configuration cannot be saved (its new file
// cannot be made): the log says the batches were sent, and the run fails.
TEST_F(Scan, AnUploadWhoseTimeCannotBeRecordedIsToldAsSent)
{
    StartFtp();
    StartSupport();
    // The run saves on this thread: its temporary file cannot be made.
    const QString temporary = vk::platform::TemporaryFileFor(ConfigFilePath());
    ASSERT_TRUE(QDir().mkpath(temporary));
    auto logic = Logic();
    logic->Enable();
    for (int run = 0; run < 2; ++run) {
        EXPECT_FALSE(logic->RunNow());
        EXPECT_EQ(logic->LastRunOutcome(), TRunOutcome::Failed);
    }
    EXPECT_EQ(SortedLines(ReadBytes(FHome + QStringLiteral("ABC.csv"))), AbcLines);
    EXPECT_EQ(SortedLines(ArchivedContent(QStringLiteral("ABC-"))), AbcLines);
    const QStringList errors = LogMessages().filter(QFileInfo(temporary).fileName());
    for (const char* client : {"ABC", "XYZ"})
        EXPECT_EQ(errors.filter(QStringLiteral("(the batch of client %1 was sent, but the time of the run is not recorded)").arg(QLatin1String(client)))
                      .size(),
                  2)
            << errors.join(QLatin1Char('\n')).toStdString();
    const QString log = Log();
    EXPECT_FALSE(log.contains(QStringLiteral("gets no batch")));
    // The run's last line says what happened: sent, but not recorded.
    EXPECT_EQ(log.count(QStringLiteral("| ======Run completed with errors: a batch was sent, but the time of the run could not be saved "
                                       "in the configuration file (see above)=======")),
              2)
        << log.toStdString();
    // The same fault, at every save: support hears of it once.
    const QString area = QStringLiteral("\"Area\": [\"ScanInventory while calling SavingConfig\"]");
    EXPECT_TRUE(WaitFor([&] { return Notices().count(area) == 1; })) << Notices().toStdString();
    QThread::msleep(300);
    EXPECT_EQ(Notices().count(area), 1);
}

TEST_F(Scan, ABatchLeftHalfWrittenIsReplacedByACompleteOne)
{
    StartFtp();
    QDir().mkpath(FProgramDir + QStringLiteral("Batch"));
    WriteBytes(FProgramDir + QStringLiteral("Batch/ABC.csv"), "U101,13\r\nL10");  // a process killed mid-write
    auto logic = Logic();
    logic->Enable();
    EXPECT_TRUE(logic->RunNow());
    EXPECT_EQ(SortedLines(ArchivedContent(QStringLiteral("ABC-"))), AbcLines);
    EXPECT_EQ(SortedLines(ReadBytes(FHome + QStringLiteral("ABC.csv"))), AbcLines);
}

TEST_F(Scan, TheDatabaseAbsentAtStartIsWaitedForRunByRun)
{
    StartFtp();
    QFile::rename(FDatabase, FDatabase + QStringLiteral(".later"));
    auto logic = Logic();
    logic->Enable();
    EXPECT_TRUE(logic->Enabled());
    EXPECT_FALSE(logic->RunNow());
    QFile::rename(FDatabase + QStringLiteral(".later"), FDatabase);
    EXPECT_TRUE(logic->RunNow());
    EXPECT_TRUE(QFile::exists(FHome + QStringLiteral("ABC.csv")));
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("| Database is not ready; pausing...")));
    EXPECT_TRUE(log.contains(QStringLiteral("| Database could not be properly accessed; skipping this run...")));
}

// The readiness a run acts on is its own check's: a database that fails
// after a good run skips the run (one ERROR for the database), it is never
// scanned as if it still answered.
TEST_F(Scan, ADatabaseThatFailsAfterAGoodRunSkipsTheRun)
{
    StartFtp();
    StartSupport();
    auto logic = Logic();
    logic->Enable();
    EXPECT_TRUE(logic->RunNow());
    QFile::rename(FDatabase, FDatabase + QStringLiteral(".gone"));
    StartTestLog();
    EXPECT_FALSE(logic->RunNow());
    const TJournalRead journal = ReadRunJournal(TRunJournal::DefaultDirectory());
    ASSERT_EQ(journal.Runs.size(), 2);
    EXPECT_EQ(journal.Runs[1].Outcome, QLatin1String(RunOutcomeText::DatabaseNotReady));
    EXPECT_TRUE(journal.Runs[1].Clients.isEmpty());
    const QStringList lines = Log().split(QStringLiteral("\r\n"));
    const qsizetype secondRun = lines.lastIndexOf(QRegularExpression(QStringLiteral(".*======Starting run.*")));
    ASSERT_GE(secondRun, 0);
    const QStringList errors = lines.mid(secondRun).filter(QStringLiteral("|  ERROR   |"));
    EXPECT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
}

TEST_F(Scan, AMissingConfigurationIsWaitedForAtStart)
{
    const QByteArray config = ReadBytes(ConfigFilePath());
    ASSERT_FALSE(config.isEmpty());
    QFile::remove(ConfigFilePath());
    auto logic = Logic();
    // The file arrives, whole, while Enable waits for it.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const QString temporary = ConfigFilePath() + QStringLiteral(".arriving");
        QFile file(temporary);
        if (file.open(QIODevice::WriteOnly) && file.write(config) == config.size() && file.flush()) {
            file.close();
            QFile::rename(temporary, ConfigFilePath());
        }
    });
    logic->Enable();
    writer.join();
    EXPECT_TRUE(logic->Enabled());
    EXPECT_TRUE(logic->ProcessTimer().isActive());
    EXPECT_TRUE(Log().contains(QStringLiteral("| Configuration not found.  Pausing...")));
}

TEST_F(Scan, ExtendedBatchStaysAndClientsWithoutRecordsLeaveNoTrace)
{
    StartFtp();
    ConnectorSettings.CreateExtendedBatch = true;
    ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;"), QStringLiteral("1.4=EMPTY;")};
    Store.SaveConfig();
    auto logic = Logic();
    logic->Enable();
    EXPECT_TRUE(logic->RunNow());
    const QStringList extended = QDir(FProgramDir + QStringLiteral("Batch")).entryList({QStringLiteral("Full_ABC_*.csv")});
    ASSERT_EQ(extended.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Full_ABC_\d{14}\.csv$)")).match(extended[0]).hasMatch());
    const QStringList lines = SortedLines(ReadBytes(FProgramDir + QStringLiteral("Batch/") + extended[0]));
    EXPECT_TRUE(lines.contains(QStringLiteral("\"1\",\"1\",\"101\",\"U101\",\"L101\",10,5,5"))) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("\"1\",\"1\",\"102\",\"L102\",\"L102\",3,1,2")));
    EXPECT_FALSE(QFile::exists(FHome + QStringLiteral("EMPTY.csv")));
    EXPECT_EQ(Archived().filter(QStringLiteral("EMPTY")).size(), 0);
    EXPECT_TRUE(Log().contains(QStringLiteral("     No inventory found for that subsidiary and store.")));
}

// ----- the production path: the scan through ODBC --------------------------------------------

// A generated Retail Pro database read through the embedded path and through
// unixODBC and the SQLite ODBC driver (the path production takes to Oracle).
class OdbcScan : public ConnectorFixture {
protected:
    void UseOdbc(const QString& APath)
    {
        Database.SetEmbeddedFile({});
        SetProductSetting(QStringLiteral("OdbcConnectionString"), SqliteOdbcConnectionString(APath));
    }
    void UseEmbedded(const QString& APath)
    {
        RemoveProductSetting(QStringLiteral("OdbcConnectionString"));
        Database.SetEmbeddedFile(APath);
    }
    // The batch and the extended batch the writer makes of the service's
    // query, and the variant the query took.
    QByteArray WriteBatches(const QString& AVendorFilter)
    {
        TSessionGuard session(Database);
        auto query = OpenQueryOnInventory(Database.Session(), 1, QStringLiteral("1,2,3"), 0, AVendorFilter);
        QByteArray batch;
        QByteArray extended;
        {
            auto stream = std::make_unique<vk::TAnsiTextStream>(std::make_unique<QBuffer>(&batch));
            auto extendedStream = std::make_unique<vk::TAnsiTextStream>(std::make_unique<QBuffer>(&extended));
            stream->Stream()->open(QIODevice::WriteOnly);
            extendedStream->Stream()->open(QIODevice::WriteOnly);
            TBatchRecordCounts counts;
            RecordWriter(Store).ReadInOHQuantities(1, QStringLiteral("1,2,3"), *query, stream.get(), extendedStream.get(), counts);
        }
        query.reset();
        session.Release();
        return InventoryVariant(Database.Facts()).toLatin1() + "\n" + batch + "\n" + extended;
    }
    // Every batch file a run left (batch, archived, extended), by its path in
    // the batch directory without the time in its name.
    std::map<QString, QByteArray> RunBatches()
    {
        auto logic = std::make_unique<TdlgConnectorLogic>(Store, Database, true);
        logic->SetUptimeSource([] { return quint64(3600000); });
        logic->Enable();
        EXPECT_TRUE(logic->RunNow());
        logic->Disable();
        std::map<QString, QByteArray> batches;
        const QDir batchDir(FProgramDir + QStringLiteral("Batch"));
        QDirIterator files(batchDir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            batches[batchDir.relativeFilePath(path).remove(QRegularExpression(QStringLiteral(R"([-_]\d{8}-?\d{6})")))] = ReadBytes(path);
        }
        QDir(FProgramDir + QStringLiteral("Batch")).removeRecursively();
        return batches;
    }
};

// For each of the three query variants, with a vendor filter whose codes
// (one holding a quote) are bound as parameters.
TEST_F(OdbcScan, EachVariantWritesTheEmbeddedPathsBatches)
{
    ConnectorSettings.CreateExtendedBatch = true;
    for (const TInventoryVariant& c : InventoryVariants) {
        SCOPED_TRACE(c.Variant);
        const QString path = FProgramDir + QStringLiteral("%1.db").arg(QLatin1String(c.Variant));
        MakeSampleDatabase(path, 3000, c.Version, c.LocalUpc);
        std::map<bool, QByteArray> batches;
        for (const bool odbc : {false, true}) {
            Database.ResetSession();
            Database.SetEmbeddedFile({});
            if (odbc)
                UseOdbc(path);
            else
                UseEmbedded(path);
            TSessionGuard session(Database);
            EXPECT_EQ(Database.Session()->IsEmbedded(), !odbc);
            Database.Facts().LocalUpcExists = DoesLocalUPCExist(Database.Session());
            batches[odbc] = WriteBatches(QStringLiteral("'O''V001','V002','V003'"));
            session.Release();
        }
        EXPECT_TRUE(batches[true].startsWith(QByteArray(c.Variant) + "\n"));
        EXPECT_GT(batches[true].count("\r\n"), 200);
        EXPECT_EQ(batches[true], batches[false]);
    }
}

// One whole run, from the timer to the archive, through ODBC alone.
// Every form of connection string an administrator would write reaches the
// data source through the real driver manager, as isql does: a DSN of an
// odbc.ini of the test's own, with UID and PWD, bare, or the driver named.
TEST_F(OdbcScan, EveryFormOfConnectionStringConnectsAsIsqlDoes)
{
    const QString path = FProgramDir + QStringLiteral("rpro.db");
    MakeFixture(path, "9.30.120", true);
    const QString ini = FProgramDir + QStringLiteral("odbc/");
    QDir().mkpath(ini);
    ASSERT_TRUE(QFile::copy(QStringLiteral("/etc/odbcinst.ini"), ini + QStringLiteral("odbcinst.ini")));
    WriteBytes(ini + QStringLiteral("odbc.ini"), QStringLiteral("[RPROTEST]\nDriver=SQLite3\nDatabase=%1\nLoadExt=%2\nStepAPI=1\nNoCreat=1\n")
                                                   .arg(path, QStringLiteral(KESTREL_DIALECT_MODULE))
                                                   .toUtf8());
    const QByteArray previous = qgetenv("ODBCSYSINI");
    qputenv("ODBCSYSINI", QFile::encodeName(ini));
    const auto restore = qScopeGuard([&previous] {
        if (previous.isNull())
            qunsetenv("ODBCSYSINI");
        else
            qputenv("ODBCSYSINI", previous);
    });
    // unixODBC keeps what it read of odbc.ini until the process ends: each
    // connection runs in a child of its own, which ends without the leak check.
    const QString failure = FProgramDir + QStringLiteral("failure.txt");
    for (const QString& form : {QStringLiteral("DSN=RPROTEST;UID=custom;PWD={se;cret}"), QStringLiteral("RPROTEST"),
                                QStringLiteral("uid=custom; dsn=RPROTEST"), SqliteOdbcConnectionString(path)}) {
        SCOPED_TRACE(form.toStdString());
        Database.ResetSession();
        Database.SetEmbeddedFile({});
        SetProductSetting(QStringLiteral("OdbcConnectionString"), form);
        QFile::remove(failure);
        const int code = RunInChildProcess([this, &failure] {
            try {
                TSessionGuard session(Database);
                auto stores = OpenQueryOnStores(Database.Session());
                const bool read = !Database.Session()->IsEmbedded() && stores->Active() && !stores->Eof();
                stores.reset();
                session.Release();
                return read ? 0 : 1;
            } catch (const std::exception& e) {
                QFile file(failure);
                if (file.open(QIODevice::WriteOnly))
                    file.write(vk::ExceptionMessage(e).toUtf8());
                return 2;
            }
        });
        EXPECT_EQ(code, 0) << ReadText(failure).toStdString();
    }
    for (const auto& [form, name] : {std::pair{"DSN=A;UID=u;PWD={p;w}", "A;UID=u;PWD={p;w}"}, std::pair{"A", "A"},
                                     std::pair{"Driver={X};DSN=A", "Driver={X};DSN=A"}, std::pair{"SERVER=s;DSN=A", "SERVER=s;DSN=A"}})
        EXPECT_EQ(QtOdbcDatabaseName(QLatin1String(form)), QLatin1String(name)) << form;
}

TEST_F(OdbcScan, ARunGivesTheEmbeddedRunsBatches)
{
    const QString path = FProgramDir + QStringLiteral("rpro.db");
    MakeSampleDatabase(path, 3000);
    ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;"), QStringLiteral("1.2=ABC;"), QStringLiteral("2.3=XYZ;")};
    ConnectorSettings.UseFtpToUploadFiles = false;
    ConnectorSettings.UseEmailToUploadFiles = false;
    ConnectorSettings.UseVendorFilters = true;
    ConnectorSettings.VendorList = {QStringLiteral("O'V001=true"), QStringLiteral("V002=true"), QStringLiteral("V003=false")};
    ConnectorSettings.CreateExtendedBatch = true;
    Store.SaveConfig();
    UseEmbedded(path);
    const std::map<QString, QByteArray> embedded = RunBatches();
    ResetAllState();
    UseOdbc(path);
    const std::map<QString, QByteArray> odbc = RunBatches();
    for (const char* file : {"Archive/Kestrel/ABC.csv", "Archive/Kestrel/XYZ.csv", "Full_ABC.csv", "Full_XYZ.csv"})
        EXPECT_GT(embedded.count(QLatin1String(file)), 0u) << file;
    EXPECT_EQ(odbc, embedded);
    EXPECT_GT(embedded.at(QStringLiteral("Archive/Kestrel/ABC.csv")).count("\r\n"), 100);
    EXPECT_TRUE(Log().contains(QStringLiteral("Using the ODBC connection string of the setting OdbcConnectionString: Driver=SQLite3;")));
}

// ----- the parts of the scan ----------------------------------------------------------------------

TEST(ScanParts, ClientWorkListAndVendorFilter)
{
    TConnectorSettings ConnectorSettings;
    ConnectorSettings.ClientIDList = {QStringLiteral("1.001=ABC;A"),     QStringLiteral("1.002=ABC;"), QStringLiteral("2.005=XYZ"),
                                      QStringLiteral("3.009="),          QStringLiteral("1.003=abc;B"),
                                      QStringLiteral("4.1=M;a@x.com,b@x.com"), QStringLiteral("4.2=m;")};
    const TClientWorkList work = kestrel::BuildClientList(ConnectorSettings.ClientIDList);
    ASSERT_EQ(work.Clients.size(), 3);
    const auto expect = [](const TClientWork& AWork, const char* AID, const char* ASbs, const QStringList& AStores, const char* AEmail) {
        EXPECT_EQ(AWork.ClientID, QLatin1String(AID));
        EXPECT_EQ(AWork.Subsidiary, QLatin1String(ASbs));
        EXPECT_EQ(AWork.Stores, AStores);
        EXPECT_EQ(AWork.Email, QLatin1String(AEmail));
    };
    expect(work.Clients[0], "ABC", "1", {"001", "002", "003"}, "A");
    expect(work.Clients[1], "XYZ", "2", {"005"}, "");
    // A list of recipients stays whole; it is no store.
    expect(work.Clients[2], "M", "4", {"1", "2"}, "a@x.com,b@x.com");
    EXPECT_TRUE(work.Refusals.isEmpty());

    ConnectorSettings.VendorList = {QStringLiteral("V1=TRUE"), QStringLiteral("V2=false"), QStringLiteral("V3=true"),
                                    QStringLiteral("O'B=true")};
    EXPECT_EQ(kestrel::BuildVendorFilter(ConnectorSettings.VendorList), QStringLiteral("'V1','V3','O''B'"));
    EXPECT_EQ(ParseVendorFilter(kestrel::BuildVendorFilter(ConnectorSettings.VendorList)), (QStringList{"V1", "V3", "O'B"}));
    ConnectorSettings.VendorList = {QStringLiteral("V2=false")};
    EXPECT_EQ(kestrel::BuildVendorFilter(ConnectorSettings.VendorList), QString());
    ConnectorSettings.ClientIDList.clear();
    ConnectorSettings.VendorList.clear();
}

// One batch is read by one query of one subsidiary: a client ID mapped to
// stores of two subsidiaries would get the first subsidiary's quantities
// under the second one's store numbers.
TEST(ScanParts, AClientOfStoresInTwoSubsidiariesIsRefused)
{
    struct Case {
        QStringList List;
        QStringList Clients;  // the clients that get a batch
        QString Refusal;      // the one refusal, or none
    } const cases[] = {
        {{"1.3=AB;", "2.1=AB;", "2.2=XY;"}, {"XY"}, "Client ID \"AB\" is mapped to stores of more than one subsidiary (1.3, 2.1)"},
        {{"2.1=ab;", "1.3=AB;x@example.com", "1.4=AB;"}, {}, "Client ID \"ab\" is mapped to stores of more than one subsidiary (2.1, 1.3, 1.4)"},
        {{"1.3=AB;", "01.4=AB;"}, {"AB"}, {}},  // "01" is subsidiary 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.List.join('|').toStdString());
        const TClientWorkList work = kestrel::BuildClientList(c.List);
        QStringList clients;
        for (const TClientWork& client : work.Clients)
            clients << client.ClientID;
        EXPECT_EQ(clients, c.Clients);
        const QStringList refusals = kestrel::MixedSubsidiaryRefusals(c.List);
        EXPECT_EQ(work.Refusals, refusals);
        ASSERT_EQ(refusals.size(), c.Refusal.isEmpty() ? 0 : 1) << refusals.join('\n').toStdString();
        if (!c.Refusal.isEmpty()) {
            EXPECT_TRUE(refusals[0].startsWith(c.Refusal)) << refusals[0].toStdString();
        }
    }
}

TEST(ScanParts, ClientIDsOfOneBatchFileAreAllRefused)
{
    TConnectorSettings ConnectorSettings;
    struct Case {
        QStringList list;
        QStringList clients;   // those that get a batch
        QStringList refusals;  // the error lines
    };
    const Case cases[] = {
        {{"1.2=A/B;", "1.3=AB;"}, {}, {"Client IDs \"A/B\" and \"AB\" would both write the batch file \"AB.csv\""}},
        {{"1.3=AB;", "1.2=A/B;", "1.4=XYZ;"}, {"XYZ"}, {"Client IDs \"AB\" and \"A/B\" would both write the batch file \"AB.csv\""}},
        {{"1.1=A-B;", "1.2=a-b;", "1.3=A.-B;", "1.4=(A)-B;", "1.5=A B-;"},
         {"(A)-B", "A B-"},
         {"Client IDs \"A-B\" and \"A.-B\" would both write the batch file \"A-B.csv\""}},
        {{"1.1=X.1;", "1.2=X1;", "1.3=x 1;"}, {}, {"Client IDs \"X.1\", \"X1\" and \"x 1\" would all write the batch file \"X1.csv\""}},
        // IDs equal but for case are one client: its stores share the batch.
        {{"1.1=abc;", "1.2=ABC;"}, {"abc"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.join('|').toStdString());
        ConnectorSettings.ClientIDList = c.list;
        const TClientWorkList work = kestrel::BuildClientList(ConnectorSettings.ClientIDList);
        QStringList clients;
        for (const TClientWork& client : work.Clients)
            clients << client.ClientID;
        EXPECT_EQ(clients, c.clients);
        ASSERT_EQ(work.Refusals.size(), c.refusals.size()) << work.Refusals.join('\n').toStdString();
        for (qsizetype i = 0; i < c.refusals.size(); ++i)
            EXPECT_TRUE(work.Refusals[i].startsWith(c.refusals[i])) << work.Refusals[i].toStdString();
    }
    ConnectorSettings.ClientIDList.clear();
}

TEST(ScanParts, OnlyACompleteBatchIsTakenForOne)
{
    const std::pair<const char*, const char*> cases[] = {
        {"400000000001,5\r\nL102,0\r\n", ""},
        {"U1,2\n", ""},
        {"", "it is empty"},
        {"400000000001,5\r\n4000", "its last line (2) is cut short"},
        {"400000000001,5", "its last line (1) is cut short"},
        {"U1;5\r\n", "line 1 is not \"UPC,quantity\""},
        {"U1,5\r\n,5\r\n", "line 2 is not"},
        {"U1,\r\n", "line 1 is not"},
        {"U1,-2\r\n", "line 1 is not"},
        {"U1,2.5\r\n", "line 1 is not"},
        {"U\"1,2\r\n", "line 1 is not"},
        {"\r\n", "line 1 is not"},
    };
    QTemporaryDir dir;
    for (const auto& [content, problem] : cases) {
        SCOPED_TRACE(content);
        const QString path = dir.filePath(QStringLiteral("b.csv"));
        WriteBytes(path, content);
        const QString found = CompleteBatchProblem(path);
        if (*problem)
            EXPECT_TRUE(found.startsWith(QLatin1String(problem))) << found.toStdString();
        else
            EXPECT_EQ(found, QString());
    }
    EXPECT_TRUE(CompleteBatchProblem(dir.filePath(QStringLiteral("missing.csv"))).startsWith(QStringLiteral("it cannot be read")));
}

TEST(ScanParts, BatchFileStems)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ABC-123", "ABC-123"}, {"A.B C", "ABC"}, {"\xC3\xA9#", ""}, {"x!&()[]_{}~y", "x!&()[]_{}~y"}, {"a,b=c+d%e$f'g", "abcdefg"}};
    for (const auto& [id, stem] : cases)
        EXPECT_EQ(kestrel::BatchFileStem(QString::fromUtf8(id)), QString::fromUtf8(stem)) << id;
}

// The rows of ASelects (joined with "union all") from a session on the
// hand-worked database, and a batch stream into memory.
class Archive : public ConnectorFixture {
protected:
    void OpenRows(const QStringList& ASelects)
    {
        const QString db = FProgramDir + QStringLiteral("empty.db");
        MakeFixture(db, "9.30.120", true);
        Database.SetEmbeddedFile(db);
        Database.GetSession();
        FRows = std::make_unique<TKestrelDataset>(Database.Session());
        FRows->SetSQL(ASelects.join(QStringLiteral(" union all ")));
        FRows->Open();
    }
    void CloseRows()
    {
        FRows->Close();
        FRows.reset();
        Database.ReleaseSession();
    }
    static std::unique_ptr<vk::TAnsiTextStream> MemoryStream(QByteArray& AOutput)
    {
        auto buffer = std::make_unique<QBuffer>(&AOutput);
        buffer->open(QIODevice::ReadWrite);
        return std::make_unique<vk::TAnsiTextStream>(std::move(buffer));
    }
    std::unique_ptr<TKestrelDataset> FRows;
};

TEST_F(Archive, PruningKeepsTheNewestThousandOfAllClients)
{
    const QString dir = FProgramDir + QStringLiteral("Kestrel/");
    QDir().mkpath(dir);
    // Client AAA's archives are the newest, ZZZ's the oldest: ZZZ's go first.
    const QDateTime base(QDate(2024, 1, 1), QTime(0, 0));
    for (int i = 0; i < 501; ++i) {
        WriteBytes(dir + QStringLiteral("AAA-%1.csv").arg(base.addSecs(100000 + i).toString(QStringLiteral("yyyyMMdd-hhmmss"))), "a");
        WriteBytes(dir + QStringLiteral("ZZZ-%1.csv").arg(base.addSecs(i).toString(QStringLiteral("yyyyMMdd-hhmmss"))), "z");
    }
    WriteBytes(dir + QStringLiteral("notes.txt"), "kept");
    PruneArchive(dir);
    const QStringList left = QDir(dir).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left.filter(QStringLiteral(".csv")).size(), 1000);
    EXPECT_EQ(left.filter(QStringLiteral("AAA-")).size(), 501);
    EXPECT_FALSE(left.contains(QStringLiteral("ZZZ-%1.csv").arg(base.toString(QStringLiteral("yyyyMMdd-hhmmss")))));
    EXPECT_FALSE(left.contains(QStringLiteral("ZZZ-%1.csv").arg(base.addSecs(1).toString(QStringLiteral("yyyyMMdd-hhmmss")))));
    EXPECT_TRUE(left.contains(QStringLiteral("notes.txt")));
    PruneArchive(dir);  // 1000 or fewer: nothing more
    EXPECT_EQ(QDir(dir).entryList({QStringLiteral("*.csv")}).size(), 1000);
}

TEST_F(Archive, RecordsFollowTheBatchLineRules)
{
    const char* row = "select %1 as item_sid, %2 as upc, %3 as local_upc, %4 as \"OH Qty\", %5 as \"CommittedQty\", %6 as \"AvailQty\"";
    const QStringList selects = {
        QString::fromLatin1(row).arg("'1'", "null", "'0042'", "5", "0", "5"),
        QString::fromLatin1(row).arg("'2'", "'  '", "null", "1", "0", "1"),
        QString::fromLatin1(row).arg("'3'", "null", "null", "1", "0", "1"),
        QString::fromLatin1(row).arg("'4'", "'A4'", "null", "1", "4", "-3"),
        QString::fromLatin1(row).arg("'5'", "'A5'", "null", "1", "0", "0.4"),
        QString::fromLatin1(row).arg("'6'", "'A6'", "null", "3", "0", "2.5"),
        QString::fromLatin1(row).arg("'7'", "12345", "null", "8", "0", "7.6"),
        QString::fromLatin1(row).arg("'8'", "'A8'", "null", "1", "0", "'many'"),
        QString::fromLatin1(row).arg("'9'", "' 123456789012 '", "null", "null", "null", "null"),
    };
    OpenRows(selects);
    ConnectorSettings.UpcPadLength = 8;
    QByteArray output;
    const auto stream = MemoryStream(output);
    TBatchRecordCounts counts;
    RecordWriter(Store).ReadInOHQuantities(1, QStringLiteral("1"), *FRows, stream.get(), nullptr, counts);
    const int processed = counts.Processed, skipped = counts.Skipped, zero = counts.Zero;
    EXPECT_EQ(QString::fromLatin1(output),
              QStringLiteral("00000042,5\r\n000000A4,0\r\n000000A5,0\r\n000000A6,3\r\n00012345,8\r\n123456789012,0\r\n"));
    EXPECT_EQ(processed, 6);
    EXPECT_EQ(skipped, 2);
    EXPECT_EQ(zero, 2);  // -3 and the null quantity; 0.4 is written as 0 but is not zero
    CloseRows();
    ConnectorSettings.UpcPadLength = 0;
    EXPECT_TRUE(Log().contains(QStringLiteral("in Connector.ReadInOHQuantities at row 8 while converting availqty var to float; skipping row.")));
}

TEST_F(Archive, UpcsThatWouldForgeRecordsAreSkipped)
{
    const char* row = "select %1 as item_sid, %2 as upc, %3 as local_upc, 5 as \"OH Qty\", 0 as \"CommittedQty\", 5 as \"AvailQty\"";
    const QString longUpc(2000, QLatin1Char('7'));
    const QStringList selects = {
        QString::fromLatin1(row).arg("'1'", "'A1' || char(13) || char(10) || '999999999999,12345'", "null"),
        QString::fromLatin1(row).arg("'2'", "'HOSTILE,COMMA'", "null"),
        QString::fromLatin1(row).arg("'3'", "'Q\"UOTE'", "null"),
        QString::fromLatin1(row).arg("'4'", "'N' || char(0) || 'UL'", "null"),
        QString::fromLatin1(row).arg("'5'", "null", "'L' || char(10) || 'F'"),
        QString::fromLatin1(row).arg("'6'", "'" + longUpc + "'", "null"),
        QString::fromLatin1(row).arg("'7'", "'CAF\u00c9'", "'lo\"cal'"),
    };
    OpenRows(selects);
    ConnectorSettings.CreateExtendedBatch = true;
    QByteArray output;
    QByteArray extendedOutput;
    const auto stream = MemoryStream(output);
    const auto extended = MemoryStream(extendedOutput);
    TBatchRecordCounts counts;
    RecordWriter(Store).ReadInOHQuantities(1, QStringLiteral("1"), *FRows, stream.get(), extended.get(), counts);
    const int processed = counts.Processed, skipped = counts.Skipped;
    CloseRows();
    ConnectorSettings.CreateExtendedBatch = false;
    EXPECT_EQ(QString::fromUtf8(output), longUpc + QStringLiteral(",5\r\nCAF\u00c9,5\r\n"));
    EXPECT_EQ(processed, 2);
    EXPECT_EQ(skipped, 5);
    // The extended batch quotes its text fields, a quote doubled.
    EXPECT_TRUE(QString::fromUtf8(extendedOutput).endsWith(QStringLiteral("\"1\",\"1\",\"7\",\"CAF\u00c9\",\"lo\"\"cal\",5,0,5\r\n")))
        << extendedOutput.toStdString();
    const QStringList warnings = LogMessages().filter(QStringLiteral("holds a line break, comma, quote or control character"));
    EXPECT_EQ(warnings.size(), 5);
    EXPECT_TRUE(warnings.filter(QStringLiteral("Item SID 1: the UPC \"A1\\x0d\\x0a999999999999,12345\"")).size() == 1)
        << warnings.join('\n').toStdString();
}

// The status line systemd shows follows the run: each client as the scan
// reaches it, then idle after a run that completed, and the host of the
// failed upload after one that did not.
TEST_F(Scan, TheStatusLineFollowsTheClientsAndTellsOfAFailedUpload)
{
    StartFtp();
    auto logic = Logic();
    QStringList shown;
    TKestrelServiceStatus status(*logic, [&shown](const QString& AText) { shown << AText; });
    logic->Enable();
    shown.clear();
    EXPECT_TRUE(logic->RunNow());
    ASSERT_EQ(shown.size(), 3) << shown.join('\n').toStdString();
    EXPECT_EQ(shown[0], QStringLiteral("Scanning client ABC (1 of 2)"));
    EXPECT_EQ(shown[1], QStringLiteral("Scanning client XYZ (2 of 2)"));
    EXPECT_EQ(shown[2], IdleStatusText(logic->NextRun(), QDateTime::currentDateTime()));
    EXPECT_EQ(status.Current(), shown[2]);

    ConnectorSettings.FtpHost = QStringLiteral("127.0.0.1:1");
    Store.SaveConfig();
    shown.clear();
    EXPECT_FALSE(logic->RunNow());
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Last run \d\d:\d\d: upload to 127\.0\.0\.1(:1)? failed\. Next run at )"))
                    .match(shown.last())
                    .hasMatch())
        << shown.last().toStdString();
}

}  // namespace

namespace {

// Another process's run, as far as the lock goes: the lock file held by an
// object of its own.
TRunLock::TResult HoldRunLock(TRunLock& ALock)
{
    return ALock.Acquire(0, [](int) { return false; });
}

TEST_F(Scan, ARunWaitsForTheRunLockAndIsSkippedWhenAnotherRunOutlastsTheWait)
{
    StartFtp();
    auto logic = Logic(true);
    logic->Enable();
    logic->SetPauseScale(0.001);  // -runonce's 5 minutes become 300 ms
    TRunLock other;
    ASSERT_EQ(HoldRunLock(other), TRunLock::TResult::Held);
    EXPECT_FALSE(logic->RunNow());
    EXPECT_TRUE(logic->LastRunFoundAnotherRun());
    EXPECT_TRUE(QDir(FHome).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(Archived().isEmpty());

    // A lock given up during the wait: the run goes on at once (an abort of
    // an earlier run does not end this one's wait).
    logic->StopEvent();
    logic->SetPauseScale(0.1);
    std::thread release([&] {
        QThread::msleep(500);
        other.Release();
    });
    EXPECT_TRUE(logic->RunNow());
    release.join();
    EXPECT_FALSE(logic->LastRunFoundAnotherRun());
    EXPECT_EQ(SortedLines(ReadBytes(FHome + QStringLiteral("ABC.csv"))), AbcLines);

    const TJournalRead journal = ReadRunJournal(TRunJournal::DefaultDirectory());
    ASSERT_EQ(journal.Runs.size(), 2);
    EXPECT_EQ(journal.Runs[0].Outcome, QLatin1String(RunOutcomeText::AnotherRunUnderWay));
    EXPECT_TRUE(journal.Runs[0].Clients.isEmpty());
    EXPECT_EQ(journal.Runs[1].Outcome, QLatin1String(RunOutcomeText::Completed));
    // The skipped run says so in one line, and it started nothing.
    const QString log = Log();
    const QStringList warnings = log.split(QStringLiteral("\r\n")).filter(QStringLiteral("|  WARNING |Connector.tmProcessTimer"));
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("This run was skipped: another run of the connector was under way"))) << warnings[0].toStdString();
    EXPECT_EQ(log.count(QStringLiteral("======Starting run")), 1);
    EXPECT_EQ(log.count(QStringLiteral("waits up to")), 2);
}

// The stores of two subsidiaries under one client ID would be read under the
// first one's subsidiary: the client gets no batch, the others go out.
TEST_F(Scan, AClientOfTwoSubsidiariesGetsNoBatchAndTheOthersGoOut)
{
    StartFtp();
    ConnectorSettings.ClientIDList = {QStringLiteral("1.3=AB;"), QStringLiteral("2.1=AB;"), QStringLiteral("1.1=ABC;"),
                                      QStringLiteral("1.2=ABC;"), QStringLiteral("1.3=ABC;")};
    Store.SaveConfig();
    auto logic = Logic();
    logic->Enable();
    EXPECT_FALSE(logic->RunNow());
    EXPECT_EQ(QDir(FHome).entryList(QDir::Files), QStringList{QStringLiteral("ABC.csv")});
    const QStringList errors = Log().split(QStringLiteral("\r\n")).filter(QStringLiteral("|  ERROR   |"));
    EXPECT_EQ(errors.filter(QStringLiteral("mapped to stores of more than one subsidiary (1.3, 2.1)")).size(), 1) << errors.join('\n').toStdString();
}

}  // namespace

namespace {

// An upload that breaks off after part of the batch went out leaves that part
// on the server under the batch's name: the run says so. Under a temporary
// name the server's batch is as it was, and there is nothing to warn of.
TEST_F(Scan, AnUploadCutOffMidwayWarnsOfThePartLeftOnTheServer)
{
    MakeBigDatabase();
    StartFtp({QStringLiteral("--drop-data")});
    for (const bool temporaryName : {false, true}) {
        SCOPED_TRACE(temporaryName ? "under a temporary name" : "under its own name");
        vk::EndAppLogging();
        QFile::remove(LogFile(QStringLiteral("UnitTest")));  // each pass reads its own log
        StartTestLog();
        SetProductSetting(QStringLiteral("UploadUnderTemporaryName"), temporaryName ? QStringLiteral("true") : QStringLiteral("false"));
        QFile::remove(FHome + QStringLiteral("ABC.csv"));
        auto logic = Logic();
        logic->Enable();
        EXPECT_FALSE(logic->RunNow());
        EXPECT_EQ(logic->LastRunOutcome(), TRunOutcome::UploadFailed);
        logic.reset();
        const QStringList warnings = LogMessages().filter(QStringLiteral("failed after the file had begun to travel"));
        if (temporaryName) {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
            EXPECT_FALSE(QFile::exists(FHome + QStringLiteral("ABC.csv")));
        } else {
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_TRUE(warnings[0].contains(QStringLiteral("The upload of ABC.csv failed after the file had begun to travel: the server may "
                                                            "hold part of it under that name")))
                << warnings[0].toStdString();
            EXPECT_TRUE(QFile::exists(FHome + QStringLiteral("ABC.csv")));  // the part the warning speaks of
        }
    }
}

}  // namespace

namespace {

// Each fault a run meets is one ERROR line, written where it is handled, and
// the run's closing line names it; a layer that only adds where it stood adds
// that to the exception, not to the log. (Failed uploads: AFailedUploadIsOneErrorLine.)
TEST_F(Scan, EachFaultOfARunIsOneErrorLinePlusTheClosingLine)
{
    struct Case {
        const char* Name;
        std::function<void()> Arrange;
        int Errors;  // with the closing line, which a skipped run has not
        const char* Told;  // what the fault's line holds
    };
    const QString archive = FProgramDir + QStringLiteral("Batch/Archive/Kestrel");
    std::unique_ptr<TTinyDisk> disk;
    const Case cases[] = {
        {"query failed",
         [&] {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(FDatabase.toUtf8().constData(), &db), SQLITE_OK);
             Exec(db, QStringLiteral("drop table invn_sbs_qty;"));
             sqlite3_close(db);
         },
         2, "invn_sbs_qty"},
        {"batch write failed", [&] { QDir().mkpath(BatchWritingPath(FProgramDir + QStringLiteral("Batch/ABC.csv"))); }, 2, ".ABC.csv.part"},
        {"archive failed",
         [&] {
             disk = std::make_unique<TTinyDisk>(archive, 64);
             disk->Fill();
         },
         2, "could not be archived"},
        {"configuration not saved", [&] { QDir().mkpath(vk::platform::TemporaryFileFor(ConfigFilePath())); }, 2, "the time of the run is not recorded"},
        {"database unreachable", [&] { QFile::rename(FDatabase, FDatabase + QStringLiteral(".gone")); }, 1, "does not exist"},
    };
    StartSupport();
    StartFtp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ConnectorSettings.ClientIDList = {QStringLiteral("1.1=ABC;")};
        StartTestLog();
        Store.SaveConfig();
        c.Arrange();
        auto logic = Logic();
        logic->Enable();
        EXPECT_FALSE(logic->RunNow());
        vk::EndAppLogging();
        const QStringList lines = LogLines(LogFile(QStringLiteral("UnitTest")));
        QFile::remove(LogFile(QStringLiteral("UnitTest")));
        const qsizetype run = lines.lastIndexOf(QRegularExpression(QStringLiteral(".*======Starting run.*")));
        const QStringList errors = lines.mid(run).filter(QStringLiteral(" ERROR   |"));
        EXPECT_EQ(errors.size(), c.Errors) << lines.join(QLatin1Char(10)).toStdString();
        EXPECT_TRUE(!errors.isEmpty() && errors[0].contains(QLatin1String(c.Told))) << errors.join('\n').toStdString();
        // Undo, for the next case.
        disk.reset();
        QFile::rename(FDatabase + QStringLiteral(".gone"), FDatabase);
        QDir(BatchWritingPath(FProgramDir + QStringLiteral("Batch/ABC.csv"))).removeRecursively();
        QDir(vk::platform::TemporaryFileFor(ConfigFilePath())).removeRecursively();
        MakeFixture(FDatabase + QStringLiteral(".new"), "9.30.120", true);
        QFile::remove(FDatabase);
        QFile::rename(FDatabase + QStringLiteral(".new"), FDatabase);
    }
}

}  // namespace
