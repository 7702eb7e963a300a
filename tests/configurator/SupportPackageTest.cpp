#include "ProgramObjects.h"
#include "configurator/ConfiguratorTestSupport.h"
#include "uKestrelStartUp.h"
#include "PeerProcess.h"
#include "RProFixture.h"
#include "TestSupport.h"
#include "ZipFiles.h"

#include "fKestrel9Config.h"
#include "fKestrelAdvancedTab.h"
#include "fKestrelEndPointsTab.h"
#include "uKestrelConfigStore.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uKestrelSupportPackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace kestrel;
using namespace testsupport;

namespace {

const QString Identifier = QStringLiteral("STORE-42");
const QString ArchiveName = QStringLiteral("STORE-42_KESTRELV9.zip");
const QString Uploaded = QStringLiteral("Configuration uploaded to NRV Support");
const QStringList AllSteps = {QStringLiteral("Generating environment report"), QStringLiteral("Running tests"),
                              QStringLiteral("Zipping up reports and configuration"),
                              QStringLiteral("Connecting to NRV Support FTP server"),
                              QStringLiteral("Transmitting reports and configuration")};

constexpr QFileDevice::Permissions GroupOrOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                                   QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Every file and directory below ADir ("sub/", "sub/file"), sorted.
QStringList FilesUnder(const QString& ADir, const QString& APrefix = {})
{
    QStringList files;
    for (const QFileInfo& info : QDir(ADir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (info.isDir()) {
            files << APrefix + info.fileName() + QLatin1Char('/');
            files << FilesUnder(info.filePath(), APrefix + info.fileName() + QLatin1Char('/'));
        } else {
            files << APrefix + info.fileName();
        }
    }
    files.sort();
    return files;
}

// A support FTP account on a real server, a configuration file in the program
// directory and a temporary directory of the test's own.
class SupportPackage : public ProgramDirFixture, protected testsupport::TProgramObjects {
protected:
    void SetUp() override
    {
        ProgramDirFixture::SetUp();
        FHadTemp = qEnvironmentVariableIsSet("TEMP");
        FOldTemp = qgetenv("TEMP");
        FTemp = FProgramDir + QStringLiteral("temp");
        QDir().mkpath(FTemp);
        qputenv("TEMP", FTemp.toLocal8Bit());
        FHome = FProgramDir + QStringLiteral("ftphome");
        QDir().mkpath(FHome + QStringLiteral("/inbox"));
        ASSERT_TRUE(FServer.StartPython(QStringLiteral("ftp_peer.py"), {FHome, QStringLiteral("nrv"), QStringLiteral("s3cret")}))
            << FServer.Output().toStdString();
        SetProductSetting(QStringLiteral("SupportFtpHost"), QStringLiteral("127.0.0.1:%1").arg(FServer.Port()));
        SetProductSetting(QStringLiteral("SupportClientID"), Identifier);
        ConnectorSettings.NrvFtpUserName = QStringLiteral("nrv");
        ConnectorSettings.NrvFtpPassword = QStringLiteral("s3cret");
        ConnectorSettings.FtpHost = QStringLiteral("ftp.example.com");
        ConnectorSettings.FtpPassword = QStringLiteral("kestrel-secret");
        ConnectorSettings.ClientIDList = QStringList{QStringLiteral("1.1=ABC;ops@example.com")};
        Store.SaveConfig();
        StartTestLog(9);
    }
    void TearDown() override
    {
        FWindow.reset();
        if (FHadTemp)
            qputenv("TEMP", FOldTemp);
        else
            qunsetenv("TEMP");
        ProgramDirFixture::TearDown();
    }
    // Runs the package, recording its steps; at the connection step the
    // archive and its directory are looked at.
    TSupportPackageOutcome Send()
    {
        FSteps.clear();
        return SendSupportPackage(ConnectorSettings, [this](const QString& AStep) {
            FSteps << AStep;
            if (AStep == AllSteps[3]) {
                FArchiveWhileSending = ReadBytes(SupportPackagePath(Identifier));
                FPrivateWhileSending = !(QFileInfo(SupportPackagePath(Identifier)).permissions() & GroupOrOthers) &&
                                       !(QFileInfo(SupportPackageDir()).permissions() & GroupOrOthers);
            }
        });
    }
    QString Archive() const { return SupportPackagePath(Identifier); }

    QString FTemp;
    QString FHome;
    TPeerProcess FServer;
    QStringList FSteps;
    QByteArray FArchiveWhileSending;
    bool FPrivateWhileSending = false;
    std::unique_ptr<TfrmKestrelConfig> FWindow;

private:
    bool FHadTemp = false;
    QByteArray FOldTemp;
};

TEST_F(SupportPackage, TheButtonSendsExactlyTheStoredConfiguration)
{
    const QString database = FProgramDir + QStringLiteral("rpro.db");
    MakeFixture(database, "9.30.120", true);
    Database.SetEmbeddedFile(database);
    const QByteArray stored = ReadBytes(ConfigFilePath());
    Store.ResetConnectorSettings();  // the window loads the file itself
    TRecordingMessenger messages;
    FWindow = std::make_unique<TfrmKestrelConfig>(Store, Database);
    ShowAndSettle(*FWindow);
    messages.Shown.clear();

    ClickAndWait(*FWindow, "btnTransmitConfigurationToSupport");

    EXPECT_EQ(messages.Texts(QStringLiteral("message")), QStringList{Uploaded});
    EXPECT_EQ(messages.Texts(QStringLiteral("error")), QStringList());
    EXPECT_EQ(FilesUnder(FHome), QStringList({ArchiveName, QStringLiteral("inbox/")}));
    const QList<TZipEntry> entries = ReadZip(FHome + QLatin1Char('/') + ArchiveName);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].Name, QStringLiteral("KestrelRPro9.cfg"));
    EXPECT_EQ(entries[0].Content, stored);
    EXPECT_FALSE(QFileInfo::exists(Archive()));  // removed after the upload
    EXPECT_TRUE(FWindow->isVisible());
}

TEST_F(SupportPackage, ReportsTravelAlongAndTheServerDecidesTheOutcome)
{
    struct {
        const char* Name;
        QString Directory;   // "ftpdirectory"
        QString Password;
        bool Sent;
        QString MessageStart;
        QString ReplyInMessage;
        QStringList Steps;   // how many of AllSteps ran
        QString RemotePath;  // where the archive lands; empty: nowhere
    } const cases[] = {
        {"into the Kestrel directory", QStringLiteral("inbox"), QStringLiteral("s3cret"), true, Uploaded, {}, AllSteps,
         QStringLiteral("inbox/") + ArchiveName},
        {"from the root", QStringLiteral("/inbox/"), QStringLiteral("s3cret"), true, Uploaded, {}, AllSteps,
         QStringLiteral("inbox/") + ArchiveName},
        {"directory missing on the server", QStringLiteral("missing"), QStringLiteral("s3cret"), false,
         QStringLiteral("Unable to upload configuration: "), QStringLiteral("550"), AllSteps.mid(0, 4), {}},
        {"wrong password", QString(), QStringLiteral("wrong"), false, QStringLiteral("Unable to connect to NRV Support: "),
         QStringLiteral("530"), AllSteps.mid(0, 4), {}},
    };
    const QByteArray environment = "OS=Debian 12\r\n";
    const QByteArray tests = QByteArray("all passed\x00\xFF", 12);
    WriteBytes(FProgramDir + QLatin1String(EnvironmentReportName), environment);
    WriteBytes(FProgramDir + QLatin1String(TestsReportName), tests);
    const QByteArray stored = ReadBytes(ConfigFilePath());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(FHome + QStringLiteral("/inbox/") + ArchiveName);
        ConnectorSettings.FtpDirectory = c.Directory;
        ConnectorSettings.NrvFtpPassword = c.Password;
        FArchiveWhileSending.clear();
        FPrivateWhileSending = false;

        const TSupportPackageOutcome outcome = Send();

        EXPECT_EQ(outcome.Sent, c.Sent);
        EXPECT_TRUE(outcome.Message.startsWith(c.MessageStart)) << outcome.Message.toStdString();
        EXPECT_TRUE(outcome.Message.contains(c.ReplyInMessage)) << outcome.Message.toStdString();
        EXPECT_EQ(FSteps, c.Steps);
        EXPECT_TRUE(FPrivateWhileSending);
        EXPECT_FALSE(QFileInfo::exists(Archive()));  // removed whatever the outcome
        QStringList expected{QStringLiteral("inbox/")};
        if (!c.RemotePath.isEmpty())
            expected << c.RemotePath;
        expected.sort();
        EXPECT_EQ(FilesUnder(FHome), expected);
        if (c.RemotePath.isEmpty())
            continue;
        const QByteArray uploaded = ReadBytes(FHome + QLatin1Char('/') + c.RemotePath);
        EXPECT_EQ(uploaded, FArchiveWhileSending);
        const QList<TZipEntry> entries = ReadZip(FHome + QLatin1Char('/') + c.RemotePath);
        EXPECT_EQ(ZipNames(entries), QStringList({QStringLiteral("KestrelRPro9.cfg"), QLatin1String(EnvironmentReportName),
                                                  QLatin1String(TestsReportName)}));
        if (entries.size() == 3) {
            EXPECT_EQ(entries[0].Content, stored);
            EXPECT_EQ(entries[1].Content, environment);
            EXPECT_EQ(entries[2].Content, tests);
        }
    }
    // The passwords never reach the log.
    const QString log = Log();
    for (const char* secret : {"s3cret", "kestrel-secret"})
        EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret;
}

TEST_F(SupportPackage, AnOldArchiveIsReplacedAndOneThatCannotBeDeletedStopsThePackage)
{
    struct {
        const char* Name;
        std::function<void(const QString& ADir, const QString& AArchive)> Prepare;
        bool Sent;
        QString Message;  // with "{archive}" and "{dir}" for the paths of the archive and its directory
    } const cases[] = {
        {"an old archive in a directory open to all",
         [](const QString& ADir, const QString& AArchive) {
             QDir().mkpath(ADir);
             QFile::setPermissions(ADir, QFileDevice::Permissions(0x7777));
             WriteBytes(AArchive, "stale archive of an earlier run");
         },
         true, Uploaded},
        {"an old archive that cannot be deleted",
         [](const QString&, const QString& AArchive) {
             QDir().mkpath(AArchive);
             WriteBytes(AArchive + QStringLiteral("/inside"), "keeps the directory");
         },
         false, QStringLiteral("Unable to zip up configuration file: the old archive {archive} cannot be deleted")},
        {"the private directory is a link",
         [this](const QString& ADir, const QString&) {
             QDir().mkpath(FProgramDir + QStringLiteral("elsewhere"));
             QFile::link(FProgramDir + QStringLiteral("elsewhere"), ADir);
         },
         false, QStringLiteral("Unable to zip up configuration file: {dir} is not a directory of its own (a link or a file has its name)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString dir = SupportPackageDir();
        ASSERT_TRUE(dir.startsWith(FTemp + QLatin1Char('/')));
        c.Prepare(dir, Archive());
        FArchiveWhileSending.clear();

        const TSupportPackageOutcome outcome = Send();

        EXPECT_EQ(outcome.Sent, c.Sent);
        EXPECT_EQ(outcome.Message, QString(c.Message).replace(QStringLiteral("{archive}"), Archive()).replace(QStringLiteral("{dir}"), dir));
        if (c.Sent) {
            EXPECT_TRUE(FPrivateWhileSending);
            EXPECT_EQ(ZipNames(ReadZip(FHome + QLatin1Char('/') + ArchiveName)), QStringList{QStringLiteral("KestrelRPro9.cfg")});
            EXPECT_EQ(ReadBytes(FHome + QLatin1Char('/') + ArchiveName), FArchiveWhileSending);
        } else {
            EXPECT_EQ(FSteps, AllSteps.mid(0, 2));
            EXPECT_EQ(FilesUnder(FHome), QStringList{QStringLiteral("inbox/")});  // nothing uploaded
        }
        QFile::remove(FHome + QLatin1Char('/') + ArchiveName);
        QFile::remove(dir);  // the link
        QDir(dir).removeRecursively();
    }
    EXPECT_EQ(FilesUnder(FProgramDir + QStringLiteral("elsewhere")), QStringList());
}

TEST_F(SupportPackage, TheSwitchSendsThePackageWithoutADisplay)
{
    const QString exe = FProgramDir + QStringLiteral("KestrelRPro9Configurator");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTREL_CONFIGURATOR_EXE), exe));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    const QString serverSetting = QStringLiteral("127.0.0.1:%1").arg(FServer.Port());
    const QString closedSetting = QStringLiteral("127.0.0.1:%1").arg(FreePort());
    struct {
        QStringList Args;
        QString Server;
        int Exit;
        QString OutputStart;
        bool Arrives;
    } const cases[] = {
        {{QStringLiteral("-support-package")}, serverSetting, 0, Uploaded + QLatin1Char('\n'), true},
        {{QStringLiteral("-support-package")}, closedSetting, 1, QStringLiteral("Unable to connect to NRV Support: "), false},
        {{QStringLiteral("-support-package=now")}, serverSetting, 2, QString(), false},
        {{QStringLiteral("-support-package"), QStringLiteral("-show")}, serverSetting, 2, QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(QLatin1Char(' ')).toStdString() + " to " + c.Server.toStdString());
        SetProductSetting(QStringLiteral("SupportFtpHost"), c.Server);
        QFile::remove(FHome + QLatin1Char('/') + ArchiveName);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(exe, c.Args);
        ASSERT_TRUE(program.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(program.readAllStandardOutput());
        EXPECT_EQ(program.exitCode(), c.Exit) << program.readAllStandardError().toStdString();
        EXPECT_TRUE(c.OutputStart.isEmpty() ? output.isEmpty() : output.startsWith(c.OutputStart)) << output.toStdString();
        EXPECT_EQ(QFileInfo::exists(FHome + QLatin1Char('/') + ArchiveName), c.Arrives);
        if (c.Arrives) {
            EXPECT_EQ(ReadZip(FHome + QLatin1Char('/') + ArchiveName).value(0).Content, ReadBytes(ConfigFilePath()));
        }
        EXPECT_FALSE(QFileInfo::exists(Archive()));
    }
}

// The support identifier names a file: it stays one name in one directory.
TEST(SupportPackageName, KeepsOnlyFileNameSafeCharacters)
{
    struct {
        QString Identifier;
        QString FileName;
    } const cases[] = {
        {QStringLiteral("STORE-42"), QStringLiteral("STORE-42")},
        {QStringLiteral(" ABC_1.2 "), QStringLiteral("ABC_1.2")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("_._.._etc_passwd")},
        {QStringLiteral("a\\b:c*d?e\"f<g>h|i j"), QStringLiteral("a_b_c_d_e_f_g_h_i_j")},
        {QStringLiteral("Caf\u00E9\n"), QStringLiteral("Caf_")},
        {QString(70, QLatin1Char('x')), QString(64, QLatin1Char('x'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Identifier.toStdString());
        EXPECT_EQ(FileNameSafe(c.Identifier), c.FileName);
        EXPECT_EQ(QFileInfo(SupportPackagePath(FileNameSafe(c.Identifier))).path(), SupportPackageDir());
    }
}

}  // namespace
