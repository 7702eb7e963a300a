#if KESTREL_WITH_WINDOWS
#include "fConsoleWindow.h"
#endif
#include "NotifySocket.h"
#include "PeerProcess.h"
#include "RProFixture.h"
#include "ServiceTestSupport.h"
#include "uKestrelConfigStore.h"
#include "uKestrelRunJournal.h"
#include "uKestrelServiceDirectory.h"
#include "uKestrelServiceSwitches.h"
#include "uKestrelSupportNotices.h"
#include "uVkRegistry.h"

#if KESTREL_WITH_WINDOWS
#include <QApplication>
#endif
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>

#include <sys/stat.h>

using namespace kestrel;
using namespace testsupport;

namespace {

// The service program copied into a program directory of its own, with a
// configuration, the hand-worked database and a registry file.
class ServiceProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FProgramDir = FDir.path() + QLatin1Char('/');
        FExe = FProgramDir + QStringLiteral("KestrelRPro9Service");
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTREL_SERVICE_EXE), FExe));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTREL_CONFIGURATOR_EXE), FProgramDir + QStringLiteral("KestrelRPro9Configurator")));
        MakeFixture(FProgramDir + QStringLiteral("rpro.db"), "9.30.120", true);
        FEnv = QProcessEnvironment::systemEnvironment();
        FEnv.insert(QStringLiteral("KESTREL_REGISTRY_FILE"), FProgramDir + QStringLiteral("registry.ini"));
        FEnv.insert(QStringLiteral("KESTREL_SYSTEMD_UNIT_DIR"), FProgramDir + QStringLiteral("units"));
        FEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QSettings registry(FProgramDir + QStringLiteral("registry.ini"), QSettings::IniFormat);
        registry.setValue(QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/NRVSoftware/Kestrel/Settings/SupportHost"), QStringLiteral("127.0.0.1"));
        registry.setValue(QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/NRVSoftware/Kestrel/Settings/SupportPort"), QStringLiteral("1"));
        registry.sync();
        Configure({QStringLiteral("-set=clientids=1.1=ABC;"), QStringLiteral("-set=useftptouploadfiles=0"),
                   QStringLiteral("-set=useemailtouploadfiles=0"), QStringLiteral("-set=dbconnectdelay=0"),
                   QStringLiteral("-set=scanscheduling=1")});
    }
    int Run(const QString& AProgram, const QStringList& AArgs, int ATimeoutMs = 60000)
    {
        QProcess p;
        p.setProcessEnvironment(FEnv);
        p.start(AProgram, AArgs);
        EXPECT_TRUE(p.waitForFinished(ATimeoutMs));
        FOutput = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    void Configure(const QStringList& AArgs)
    {
        ASSERT_EQ(Run(FProgramDir + QStringLiteral("KestrelRPro9Configurator"), AArgs), 0) << FOutput.toStdString();
    }
    static void WaitForTheNextSecond()
    {
        const qint64 second = QDateTime::currentSecsSinceEpoch();
        while (QDateTime::currentSecsSinceEpoch() == second)
            QThread::msleep(20);
    }
    // The account -INSTALL names in the unit when it exists (by default the
    // package's "kestrel", which a test must not depend on).
    void SetServiceAccount(const QString& AAccount)
    {
        QSettings registry(FProgramDir + QStringLiteral("registry.ini"), QSettings::IniFormat);
        registry.setValue(QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/NRVSoftware/Kestrel/Settings/ServiceAccount"), AAccount);
        registry.sync();
    }
    // A generated Retail Pro database of AItems items in each store: a run long enough to be met midway.
    QString MakeBigDatabase(int AItems)
    {
        const QString db = FProgramDir + QStringLiteral("big.db");
        QProcess make;
        make.start(PeerPython(), {QStringLiteral(KESTREL_SCRIPTS_DIR "/make_sample_db.py"), db, QStringLiteral("--items"), QString::number(AItems)});
        EXPECT_TRUE(make.waitForFinished(120000));
        return db;
    }
    // The FTP peer on AHome, the account "kestrel" / "s3cret".
    static void StartFtp(TPeerProcess& AFtp, const QString& AHome)
    {
        QDir().mkpath(AHome);
        ASSERT_TRUE(AFtp.StartPython(QStringLiteral("ftp_peer.py"), {AHome, QStringLiteral("kestrel"), QStringLiteral("s3cret")}))
            << AFtp.Output().toStdString();
    }
    kestrel::TJournalRead Journal() const
    {
        return kestrel::ReadRunJournal(FProgramDir + QStringLiteral("logs/"));
    }
    QString ServiceLog() const
    {
        const QStringList files = QDir(FProgramDir + QStringLiteral("logs")).entryList({QStringLiteral("KestrelRPro9Service_*.log")});
        return files.isEmpty() ? QString() : ReadText(FProgramDir + QStringLiteral("logs/") + files.first());
    }

    // Deletes the directory with everything in it when the fixture is destroyed, so a child
    // process should have ended by then.
    QTemporaryDir FDir;
    QString FProgramDir;
    QString FExe;
    QProcessEnvironment FEnv;
    // Output of the latest Run call, which the expectations stream into their failure messages.
    QString FOutput;
};

// Installs and uninstalls in one go, because the second half checks what uninstalling leaves: the
// unit file goes, while the recorded program directory stays. The second call also shows that a
// slash and lower case work as well as a dash and capitals.
TEST_F(ServiceProgram, InstallWritesTheUnitAndRegistryValuesAndUninstallRemovesTheUnit)
{
    // With an account that does not exist, the installer writes no User line and says that the
    // service runs as root. A fixed name makes this branch independent of the accounts on the test
    // machine.
    SetServiceAccount(QStringLiteral("no-such-account-kestrel-test"));
    ASSERT_EQ(Run(FExe, {QStringLiteral("-INSTALL")}), 0) << FOutput.toStdString();
    EXPECT_TRUE(FOutput.contains(QStringLiteral("KestrelRPro9Connector was installed"))) << FOutput.toStdString();
    EXPECT_TRUE(FOutput.contains(QStringLiteral("it runs as root"))) << FOutput.toStdString();
    const QString unit = ReadText(FProgramDir + QStringLiteral("units/KestrelRPro9Connector.service"));
    // The path stands in quotes, so a program directory with a space in its name remains one
    // argument to systemd.
    EXPECT_TRUE(unit.contains(QStringLiteral("ExecStart=\"%1\"").arg(FExe))) << unit.toStdString();
    EXPECT_TRUE(unit.contains(QStringLiteral("Restart=on-failure")));
    // A start that keeps failing (a directory that cannot be made) is given up after five tries.
    EXPECT_TRUE(unit.contains(QStringLiteral("StartLimitIntervalSec=600\nStartLimitBurst=5\n")));
    EXPECT_TRUE(unit.contains(QStringLiteral("Description=Kestrel Service for Retail Pro 9")));
    // The leading line break ties the match to a key at the start of a line, so the text "User="
    // inside some other value would not count.
    EXPECT_FALSE(unit.contains(QStringLiteral("\nUser="))) << "without its account the service runs as root";
    EXPECT_TRUE(unit.contains(QStringLiteral("ReadWritePaths=\"%1\"\n").arg(FProgramDir))) << unit.toStdString();
    QSettings registry(FProgramDir + QStringLiteral("registry.ini"), QSettings::IniFormat);
    EXPECT_EQ(registry.value(QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/NRVSoftware/Kestrel/KestrelRPro9Connector/ServiceDirectory")).toString(),
              FProgramDir);
    EXPECT_EQ(registry.value(QStringLiteral("HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Services/KestrelRPro9Connector/Description")).toString(),
              QStringLiteral("Kestrel connector service for Retail Pro 9."));
    EXPECT_TRUE(ServiceLog().contains(QStringLiteral("| Service installed.")));

    ASSERT_EQ(Run(FExe, {QStringLiteral("/uninstall"), QStringLiteral("-SILENT")}), 0) << FOutput.toStdString();
    // Standard output and standard error are both collected, so this holds -SILENT to writing
    // nothing on either.
    EXPECT_TRUE(FOutput.isEmpty()) << FOutput.toStdString();
    EXPECT_FALSE(QFile::exists(FProgramDir + QStringLiteral("units/KestrelRPro9Connector.service")));
    // The child process may have changed the file since this object read it; sync takes in those
    // changes before the next lookup.
    registry.sync();
    // The recorded directory is expected to outlive the uninstall.
    EXPECT_FALSE(registry.value(QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/NRVSoftware/Kestrel/KestrelRPro9Connector/ServiceDirectory")).toString().isEmpty());
    EXPECT_TRUE(ServiceLog().contains(QStringLiteral("| Service uninstalled.")));
}

// The registry file or the unit on a full disk: -INSTALL fails with one ERROR
// naming the file and the reason, exits non-zero, and the file stays byte for byte.
TEST_F(ServiceProgram, InstallOnAFullDiskFailsAndLeavesItsFileByteForByte)
{
    const QByteArray registry = "# support notices go to our own host\n[HKEY_LOCAL_MACHINE]\n"
                                "SOFTWARE\\NRVSoftware\\Kestrel\\Settings\\ServiceAccount=no-such-account-kestrel-test\n"
                                "SOFTWARE\\NRVSoftware\\Kestrel\\Settings\\SupportHost=127.0.0.1\n"
                                "SOFTWARE\\NRVSoftware\\Kestrel\\Settings\\SupportPort=1\n";
    struct {
        const char* Name;
        const char* Variable;  // names the file, or with NamesDirectory its directory
        bool NamesDirectory;
        QString OnDisk;  // the file's name on the full disk
        QByteArray Before;
    } const cases[] = {
        {"registry file", "KESTREL_REGISTRY_FILE", false, QStringLiteral("registry.ini"), registry},
        {"service unit", "KESTREL_SYSTEMD_UNIT_DIR", true, QStringLiteral("KestrelRPro9Connector.service"),
         "[Unit]\nDescription=the unit before\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString tiny = FProgramDir + QStringLiteral("tiny-") + QLatin1String(c.Variable);
        TTinyDisk disk(tiny, 64);
        if (!disk.Mounted())
            GTEST_SKIP() << "mounting a small file system was refused";
        WriteBytes(FProgramDir + QStringLiteral("registry.ini"), registry);
        QDir(FProgramDir + QStringLiteral("logs")).removeRecursively();
        const QString file = tiny + QLatin1Char('/') + c.OnDisk;
        const QProcessEnvironment saved = FEnv;
        FEnv.insert(QLatin1String(c.Variable), c.NamesDirectory ? tiny : file);
        WriteBytes(file, c.Before);
        disk.Fill();
        EXPECT_NE(Run(FExe, {QStringLiteral("-INSTALL")}), 0) << FOutput.toStdString();
        FEnv = saved;
        EXPECT_FALSE(FOutput.contains(QStringLiteral("was installed"))) << FOutput.toStdString();
        EXPECT_EQ(ReadBytes(file), c.Before);
        const QStringList errors = ServiceLog().split(QLatin1Char('\n')).filter(QStringLiteral(" ERROR   |"));
        ASSERT_EQ(errors.size(), 1) << ServiceLog().toStdString();
        EXPECT_TRUE(errors.front().contains(file)) << errors.front().toStdString();
        EXPECT_TRUE(errors.front().contains(QStringLiteral("No space left on device"))) << errors.front().toStdString();
    }
}

// A line of the registry file that cannot be read is one WARNING at start,
// naming the file and the line, and the lines after it count: the value
// -INSTALL adds below it is the one the service reads.
TEST_F(ServiceProgram, ARegistryLineThatCannotBeReadIsWarnedOfAndHidesNothing)
{
    const QString registry = FProgramDir + QStringLiteral("registry.ini");
    WriteBytes(registry, "[HKEY_LOCAL_MACHINE]\n"
                         "SOFTWARE\\NRVSoftware\\Kestrel\\Settings\\DatabasePassword=\"abc;def\n"
                         "SOFTWARE\\NRVSoftware\\Kestrel\\Settings\\ServiceAccount=root\n"
                         "SOFTWARE\\NRVSoftware\\Kestrel\\KestrelRPro9Connector\\ServiceDirectory=/nonexistent/old/\n"
                         "SOFTWARE\\NRVSoftware\\Kestrel\\KestrelRPro9Connector\\ServiceDirectory=/nonexistent/moved/\n");
    ASSERT_EQ(Run(FExe, {QStringLiteral("-INSTALL"), QStringLiteral("-SILENT")}), 0) << FOutput.toStdString();
    const QStringList warnings = ServiceLog().split(QLatin1Char('\n')).filter(QStringLiteral(" WARNING |"));
    const QString prefix = QStringLiteral("The registry file \"%1\", line ").arg(registry);
    ASSERT_EQ(warnings.filter(prefix).size(), 2) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings.filter(prefix + QStringLiteral("2: ")).front().contains(QStringLiteral("not closed")));
    EXPECT_TRUE(warnings.filter(prefix + QStringLiteral("4: ")).front().contains(QStringLiteral("again on line 5")));
    // The unit names the account of the line below the broken one.
    EXPECT_TRUE(ReadText(FProgramDir + QStringLiteral("units/KestrelRPro9Connector.service")).contains(QStringLiteral("\nUser=root\n")));
    const QByteArray after = ReadBytes(registry);
    EXPECT_TRUE(after.contains("ServiceDirectory=/nonexistent/old/\n")) << after.toStdString();
    EXPECT_FALSE(after.contains("/nonexistent/moved/")) << after.toStdString();
    const QByteArray saved = qgetenv(vk::platform::RegistryFileVariable);
    qputenv(vk::platform::RegistryFileVariable, registry.toLocal8Bit());
    EXPECT_EQ(kestrel::RecordedServiceDirectory(), FProgramDir);
    qputenv(vk::platform::RegistryFileVariable, saved);
}

// systemd's own checker accepts the unit, whether it names an account or not.
TEST_F(ServiceProgram, SystemdAnalyzeVerifyAcceptsTheInstalledUnit)
{
    const QString unitPath = FProgramDir + QStringLiteral("units/KestrelRPro9Connector.service");
    // The account root exists on any Linux system and so stands for the named case, with both a
    // User and a Group line. The second account exercises the fallback without either.
    struct {
        QString Account;
        QString Identity;  // empty: the unit names no account
    } const cases[] = {
        {QStringLiteral("root"), QStringLiteral("\nUser=root\nGroup=root\n")},
        {QStringLiteral("no-such-account-kestrel-test"), QString()},
    };
    // The second pass installs over the unit of the first without uninstalling, so it also checks
    // that the old User and Group lines do not survive.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Account.toStdString());
        SetServiceAccount(c.Account);
        ASSERT_EQ(Run(FExe, {QStringLiteral("-INSTALL"), QStringLiteral("-SILENT")}), 0) << FOutput.toStdString();
        const QString unit = ReadText(unitPath);
        EXPECT_EQ(unit.contains(QStringLiteral("\nUser=")), !c.Identity.isEmpty()) << unit.toStdString();
        if (!c.Identity.isEmpty()) {
            EXPECT_TRUE(unit.contains(c.Identity)) << unit.toStdString();
        }
        // A unit systemd reads with doubts (an unknown key, a value it cannot
        // parse) still passes with exit code 0: the check wants silence too.
        EXPECT_EQ(Run(QStringLiteral("systemd-analyze"), {QStringLiteral("verify"), unitPath}), 0) << FOutput.toStdString();
        EXPECT_TRUE(FOutput.trimmed().isEmpty()) << FOutput.toStdString() << "\n" << unit.toStdString();
    }
}

// Both programs set their own file-creation mask: whatever they inherit, what
// they make (configuration, logs, batch directories, archive) is closed to
// other users, and the configuration file is its owner's only.
TEST_F(ServiceProgram, WhatTheProgramsMakeIsClosedToOtherUsers)
{
    // What SetUp's configuration made: made again below.
    QFile::remove(FProgramDir + QStringLiteral("KestrelRPro9.cfg"));
    // The journal and the log of SetUp go as well, so the modes checked below belong to files made
    // under the mask of zero.
    QDir(FProgramDir + QStringLiteral("logs")).removeRecursively();
    QDir(FProgramDir + QStringLiteral("Batch")).removeRecursively();
    // Clears the mask and keeps the old one, which the destructor restores even when an ASSERT
    // leaves the test early. Child processes inherit the mask, so a program that set none of its
    // own would create a file requested with 0666 as 0666, and the check for other users would
    // find 6 instead of 0.
    struct TMaskZero {
        mode_t Saved = ::umask(0);
        ~TMaskZero() { ::umask(Saved); }
    } const maskZero;
    Configure({QStringLiteral("-set=clientids=1.1=ABC;"), QStringLiteral("-set=useftptouploadfiles=0"),
               QStringLiteral("-set=useemailtouploadfiles=0"), QStringLiteral("-set=dbconnectdelay=0")});
    ASSERT_EQ(Run(FExe, {QStringLiteral("-runonce"), QStringLiteral("-database=") + FProgramDir + QStringLiteral("rpro.db")}), 0)
        << FOutput.toStdString();

    // Returns the permission bits with the set-id and sticky bits. If stat fails, the zeroed
    // structure gives mode 0, which would pass as closed to others; the expectation inside the
    // lambda is what reports such a path.
    const auto modeOf = [](const QString& APath) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(APath).constData(), &st), 0) << APath.toStdString();
        return unsigned(st.st_mode & 07777);
    };
    // The full mode is compared here, so group access fails too, while the directories and logs
    // below are tested for other users alone.
    EXPECT_EQ(modeOf(FProgramDir + QStringLiteral("KestrelRPro9.cfg")), 0600u);
    QStringList made;
    for (const QString& top : {QStringLiteral("logs"), QStringLiteral("Batch")}) {
        // The iterator lists what lies below a directory but not the directory itself, so the two
        // top directories are added by hand.
        made << FProgramDir + top;
        // Hidden entries are asked for because the default listing would pass over a file whose
        // name starts with a dot.
        QDirIterator it(FProgramDir + top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            made << it.next();
    }
    EXPECT_TRUE(made.contains(FProgramDir + QStringLiteral("Batch/Archive/Kestrel"))) << made.join(QLatin1Char('\n')).toStdString();
    // The six are logs, Batch, Batch/Archive, Batch/Archive/Kestrel, one log file and one archived
    // batch. The lower bound keeps the loop below from passing on a nearly empty list.
    EXPECT_GE(made.size(), 6) << "the directories, a log file and an archived batch";
    // The mask keeps the last octal digit: 0750 gives 0 and passes, 0755 gives 5 and fails.
    for (const QString& path : made)
        EXPECT_EQ(modeOf(path) & 0007, 0u) << path.toStdString() << " is open to other users";
}

// Four runs share one program directory and one FTP server, and the checks after the loop read the
// log, journal, archive and metrics they built up together. The exit codes covered are 0 for a
// completed run, 2 for a database that is not ready, 3 for a failed upload and 4 for no usable
// configuration.
TEST_F(ServiceProgram, RunOnceExitCodesTellHowTheRunEnded)
{
    const QString db = QStringLiteral("-database=") + FProgramDir + QStringLiteral("rpro.db");
    const QString home = FProgramDir + QStringLiteral("ftphome/");
    QDir().mkpath(home);
    TPeerProcess ftp;
    // The server must be up before the settings are built, because they contain the port it
    // reports.
    ASSERT_TRUE(ftp.StartPython(QStringLiteral("ftp_peer.py"), {home, QStringLiteral("kestrel"), QStringLiteral("s3cret")}))
        << ftp.Output().toStdString();
    const QString goodFtp = QStringLiteral("-set=ftphost=127.0.0.1:%1").arg(ftp.Port());
    struct Case {
        const char* Name;
        QStringList Settings;
        QString Database;
        int ExitCode;
    };
    // The runs write the metrics file too.
    const QString metrics = FProgramDir + QStringLiteral("kestrel.prom");
    {
        // No sync is needed: the object is destroyed at the end of this block and writes its
        // changes then, before the first run.
        QSettings registry(FProgramDir + QStringLiteral("registry.ini"), QSettings::IniFormat);
        registry.setValue(QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/NRVSoftware/Kestrel/Settings/MetricsFile"), metrics);
    }
    // The settings add up from case to case, so the order is part of the test. The second changes
    // nothing but the password of a working FTP setup, the third turns that setup to SFTP, and the
    // fourth switches uploads off so that the missing database alone decides the exit code.
    const Case cases[] = {
        {"every upload done", {QStringLiteral("-set=useftptouploadfiles=1"), goodFtp, QStringLiteral("-set=ftpusername=kestrel"),
                               QStringLiteral("-set=ftppassword=s3cret")}, db, 0},
        {"FTP login refused", {QStringLiteral("-set=ftppassword=wrong")}, db, 3},
        {"SFTP server absent", {QStringLiteral("-set=usesftp=True"), QStringLiteral("-set=ftphost=127.0.0.1:1")}, db, 3},
        {"database absent", {QStringLiteral("-set=useftptouploadfiles=0")}, QStringLiteral("-database=") + FProgramDir + QStringLiteral("none.db"), 2},
    };
    for (const Case& c : cases) {
        // Archive names carry the time to the second: two runs within one
        // second would find their archive name taken.
        WaitForTheNextSecond();
        Configure(c.Settings);
        EXPECT_EQ(Run(FExe, {QStringLiteral("-runonce"), c.Database}), c.ExitCode) << c.Name << ": " << FOutput.toStdString();
    }
    // Four runs leave three archived batches: a failed upload still archives its batch, while the
    // run without a database writes none.
    EXPECT_EQ(QDir(FProgramDir + QStringLiteral("Batch/Archive/Kestrel")).entryList({QStringLiteral("ABC-*.csv")}).size(), 3);
    EXPECT_TRUE(QFile::exists(home + QStringLiteral("ABC.csv")));
    const QString log = ServiceLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Database could not be properly accessed; skipping this run...")));
    EXPECT_TRUE(log.contains(QStringLiteral(" ERROR   |Connector.TransmitBatch")));
    EXPECT_TRUE(log.contains(QStringLiteral("(client ABC, host 127.0.0.1:%1)").arg(ftp.Port())));
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to connect to SFTP server: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("(client ABC, host 127.0.0.1:1)")));

    // Each run left its line in the journal of runs, with what it did.
    const kestrel::TJournalRead journal = Journal();
    EXPECT_EQ(journal.SkippedLines, 0);
    // Fatal on a mismatch, because the checks below index the runs by position.
    ASSERT_EQ(journal.Runs.size(), 4);
    QStringList outcomes;
    for (const kestrel::TRunRecord& run : journal.Runs) {
        outcomes << run.Outcome;
        EXPECT_EQ(run.Trigger, QStringLiteral("-runonce"));
        EXPECT_TRUE(run.Ended());
    }
    EXPECT_EQ(outcomes, (QStringList{QStringLiteral("completed"), QStringLiteral("upload failed"), QStringLiteral("upload failed"),
                                     QStringLiteral("skipped: database not ready")}));
    // Sorted by name, and the names carry the time, so the first entry is the archive of the first
    // run.
    const QStringList archived = QDir(FProgramDir + QStringLiteral("Batch/Archive/Kestrel")).entryList({QStringLiteral("ABC-*.csv")}, QDir::Files, QDir::Name);
    ASSERT_EQ(journal.Runs[0].Clients.size(), 1);
    const kestrel::TClientRecord& sent = journal.Runs[0].Clients[0];
    EXPECT_EQ(sent.ClientID, QStringLiteral("ABC"));
    EXPECT_EQ(sent.Bytes, QFileInfo(FProgramDir + QStringLiteral("Batch/Archive/Kestrel/") + archived.value(0)).size());
    // The count of rows written equals the count of line ends in the uploaded file, which leaves
    // no room for a header line. For this database both are 3. The later runs do not reach this
    // server with a batch, so the file is still that of the first run.
    EXPECT_EQ(sent.Written, ReadBytes(home + QStringLiteral("ABC.csv")).count('\n'));
    ASSERT_EQ(sent.Channels.size(), 1);
    EXPECT_EQ(sent.Channels[0].Channel, QStringLiteral("FTP"));
    EXPECT_TRUE(sent.Channels[0].Ok);
    // value(0) yields an empty record where a client or channel is absent, so a missing entry
    // shows up as a failed comparison and not as an access out of range. The run index itself is
    // covered by the size check above.
    const auto channel = [&](int ARun) { return journal.Runs[ARun].Clients.value(0).Channels.value(0); };
    EXPECT_EQ(channel(1).Kind, QStringLiteral("login refused"));
    EXPECT_TRUE(channel(1).Error.startsWith(QStringLiteral("FTP upload of ABC.csv failed while connecting to FTP server"))) << channel(1).Error.toStdString();
    EXPECT_EQ(channel(2).Channel, QStringLiteral("SFTP"));
    EXPECT_EQ(channel(2).Kind, QStringLiteral("unreachable"));
    EXPECT_TRUE(journal.Runs[3].Clients.isEmpty());

    // The metrics file, read by the Prometheus client library's own parser.
    QProcess parse;
    // A separate process parses the file and prints one line for each sample, in the form kind,
    // name with labels, value; the expected strings below follow that form.
    parse.start(PeerPython(), {PeerScript(QStringLiteral("parse_metrics.py")), metrics});
    ASSERT_TRUE(parse.waitForFinished(30000));
    ASSERT_EQ(parse.exitCode(), 0) << parse.readAllStandardError().toStdString();
    const QStringList samples = QString::fromUtf8(parse.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The values mix the four runs. The state gauges describe the last run, which failed, so up is
    // 0 and its outcome is 1 while "completed" is 0. The failure counters have survived from one
    // process to the next, with 1 for each channel. The rows come from the third run, the last to
    // write a batch, and the last success is still the end of the first.
    for (const QString& sample : {QStringLiteral("gauge kestrel_last_run_up{} 0"),
                                  QStringLiteral("gauge kestrel_last_run_outcome{outcome=\"skipped: database not ready\"} 1"),
                                  QStringLiteral("gauge kestrel_last_run_outcome{outcome=\"completed\"} 0"),
                                  QStringLiteral("counter kestrel_upload_failures_total{channel=\"FTP\",client=\"ABC\"} 1"),
                                  QStringLiteral("counter kestrel_upload_failures_total{channel=\"SFTP\",client=\"ABC\"} 1"),
                                  QStringLiteral("gauge kestrel_client_rows{client=\"ABC\"} %1").arg(journal.Runs[2].Clients.value(0).Written),
                                  QStringLiteral("gauge kestrel_client_last_success_timestamp_seconds{client=\"ABC\"} %1")
                                      .arg(journal.Runs[0].End.toSecsSinceEpoch())})
        EXPECT_TRUE(samples.contains(sample)) << sample.toStdString() << "\n" << samples.join(QLatin1Char('\n')).toStdString();

    // Without a usable configuration file the run does not wait for one.
    for (const QByteArray& content : {QByteArray(), QByteArray("\x01\x02 no setting here\r\n")}) {
        QFile::remove(FProgramDir + QStringLiteral("KestrelRPro9.cfg"));
        // An empty content stands for a missing file, not for a file of length zero; the second
        // content is a file that exists but holds no setting.
        if (!content.isEmpty())
            WriteBytes(FProgramDir + QStringLiteral("KestrelRPro9.cfg"), content);
        // The shorter limit is part of the check: a run that waited for a configuration would
        // exceed the 20 seconds and fail.
        EXPECT_EQ(Run(FExe, {QStringLiteral("-runonce"), db}, 20000), 4) << content.toStdString();
        EXPECT_TRUE(FOutput.contains(QStringLiteral("No usable configuration file"))) << FOutput.toStdString();
    }
}

// -runonce tells on the terminal how its run ended: the outcome, clients,
// lines and uploads and the log's closing line on stdout; why it failed and
// the warnings that changed what it did on stderr.
TEST_F(ServiceProgram, RunOnceTellsTheOutcomeOnTheTerminal)
{
    const QString db = QStringLiteral("-database=") + FProgramDir + QStringLiteral("rpro.db");
    const auto runOnce = [&](const QString& ADatabase, QString& AOut, QString& AErr) {
        QProcess p;
        p.setProcessEnvironment(FEnv);
        p.start(FExe, {QStringLiteral("-runonce"), ADatabase});
        EXPECT_TRUE(p.waitForFinished(60000));
        AOut = QString::fromLocal8Bit(p.readAllStandardOutput());
        AErr = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitCode();
    };
    struct Case {
        const char* Name;
        QStringList Settings;
        QString Database;
        int ExitCode;
        QStringList Out;  // stdout holds each
        QStringList Err;  // stderr holds each
    };
    const Case cases[] = {
        {"a batch written", {}, db, 0,
         {QStringLiteral("KestrelRPro9Service: Run completed -- 1 client, 3 lines written (ABC 3); uploads: none\n"),
          QStringLiteral("KestrelRPro9Service: Last line of the log: ======Run completed=======\n")},
         {}},
        {"no store mapped", {QStringLiteral("-set=clientids=")}, db, 0,
         {QStringLiteral("Run completed -- no client was scanned; uploads: none")},
         {QStringLiteral("KestrelRPro9Service: Warning: No client IDs were found.")}},
        {"a wrong database path", {QStringLiteral("-set=clientids=1.1=ABC;")}, QStringLiteral("-database=") + FProgramDir + QStringLiteral("none.db"), 2,
         {QStringLiteral("Run skipped: database not ready -- no client was scanned"),
          QStringLiteral("Last line of the log: Database could not be properly accessed; skipping this run...")},
         {QStringLiteral("KestrelRPro9Service: Reason: The Retail Pro database file \"%1none.db\" does not exist").arg(FProgramDir),
          QStringLiteral("the log in %1logs/ tells more").arg(FProgramDir)}},
        {"an upload refused", {QStringLiteral("-set=useftptouploadfiles=1"), QStringLiteral("-set=ftphost=127.0.0.1:1")}, db, 3,
         {QStringLiteral("Run upload failed -- 1 client, 3 lines written (ABC 3); uploads: FTP 1 failed"),
          QStringLiteral("Last line of the log: ======Run completed, but at least one upload failed (see above)=======")},
         {QStringLiteral("Reason: FTP upload of client ABC failed: FTP upload of ABC.csv failed")}},
        {"a client refused", {QStringLiteral("-set=useftptouploadfiles=0"), QStringLiteral("-set=clientids=1.1=ABC;|1.2=???;")}, db, 2,
         {QStringLiteral("Run failed -- 2 clients, 3 lines written (??? no batch, ABC 3); uploads: none")},
         {QStringLiteral("Reason: at least one client got no batch; no batch for: ???\n")}},
        // Fewer than 100 records: the program ends with 1 once the run has told its end.
        {"restart on missing data", {QStringLiteral("-set=clientids=1.1=ABC;"), QStringLiteral("-set=restartonmissingdata=yes")}, db, 1,
         {QStringLiteral("Run interrupted -- 1 client, 3 lines written (ABC 3); uploads: none"),
          QStringLiteral("Last line of the log: ======Run ended for \"restartonmissingdata\"")},
         {QStringLiteral("Reason: a batch had fewer than 100 records (\"restartonmissingdata\")")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WaitForTheNextSecond();
        if (!c.Settings.isEmpty())
            Configure(c.Settings);
        QString out, err;
        EXPECT_EQ(runOnce(c.Database, out, err), c.ExitCode);
        for (const QString& told : c.Out)
            EXPECT_TRUE(out.contains(told)) << told.toStdString() << "\nstdout: " << out.toStdString();
        for (const QString& told : c.Err)
            EXPECT_TRUE(err.contains(told)) << told.toStdString() << "\nstderr: " << err.toStdString();
        if (c.Err.isEmpty()) {
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        }
    }

    // A file cut short at the line of "useemailtouploadfiles" sends no mail,
    // and the run says so in a WARNING, on the terminal too.
    Configure({QStringLiteral("-set=useftptouploadfiles=0"), QStringLiteral("-set=useemailtouploadfiles=1"),
               QStringLiteral("-set=restartonmissingdata=False")});
    EXPECT_TRUE(QFile::exists(FProgramDir + QStringLiteral("Batch/ABC.csv")));  // the batch of the restart stays
    EXPECT_EQ(Journal().Runs.value(5).Outcome, QStringLiteral("interrupted"));
    QString text = QString::fromLatin1(ScrambleConfigBytes(ReadBytes(FProgramDir + QStringLiteral("KestrelRPro9.cfg"))));
    const qsizetype at = text.indexOf(QStringLiteral("useemailtouploadfiles=1"));
    ASSERT_GE(at, 0) << text.toStdString();
    WriteBytes(FProgramDir + QStringLiteral("KestrelRPro9.cfg"), ScrambleConfigBytes(text.left(at + 15).toLatin1()));
    QString out, err;
    EXPECT_EQ(runOnce(db, out, err), 0) << out.toStdString() << err.toStdString();
    const QString warning = QStringLiteral("The configuration file \"%1KestrelRPro9.cfg\" is damaged (its last line is cut short and is not "
                                           "used); the settings it lacks take the value of a missing line, which differs from the "
                                           "default for: useemailtouploadfiles=0")
                                .arg(FProgramDir);
    EXPECT_TRUE(err.contains(QStringLiteral("KestrelRPro9Service: Warning: ") + warning)) << err.toStdString();
    EXPECT_TRUE(ServiceLog().contains(QStringLiteral(" WARNING |Connector.tmProcessTimer") + QString(26, QLatin1Char(' ')) + QStringLiteral("| ") + warning))
        << ServiceLog().toStdString();
}

// Production reads the database through ODBC only: with nothing but the
// setting OdbcConnectionString (no -database) a run completes through the ODBC
// driver and archives the batch the embedded path archives.
TEST_F(ServiceProgram, RunOnceThroughOdbcWithOnlyTheConnectionString)
{
    const QString archive = FProgramDir + QStringLiteral("Batch/Archive/Kestrel/");
    // Returns the content of the newest archived batch, or nothing if there is none, and then
    // removes the whole Batch directory. The second run thus finds no archive name taken, even
    // within the same second, and its result cannot be confused with the first.
    auto archived = [&] {
        const QStringList files = QDir(archive).entryList({QStringLiteral("ABC-*.csv")}, QDir::Files, QDir::Name);
        const QByteArray content = files.isEmpty() ? QByteArray() : ReadBytes(archive + files.last());
        QDir(FProgramDir + QStringLiteral("Batch")).removeRecursively();
        return content;
    };
    ASSERT_EQ(Run(FExe, {QStringLiteral("-runonce"), QStringLiteral("-database=") + FProgramDir + QStringLiteral("rpro.db")}), 0)
        << FOutput.toStdString();
    const QByteArray embedded = archived();

    QSettings registry(FProgramDir + QStringLiteral("registry.ini"), QSettings::IniFormat);
    // The password is in braces and contains a semicolon, which ODBC allows inside braces. Hiding
    // that stopped at the first semicolon would leave "et}" in the log.
    registry.setValue(QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/NRVSoftware/Kestrel/Settings/OdbcConnectionString"),
                      SqliteOdbcConnectionString(FProgramDir + QStringLiteral("rpro.db")) + QStringLiteral(";PWD={s3cr;et}"));
    // The next run starts while this object still exists, so the connection string has to be in
    // the file already.
    registry.sync();
    ASSERT_EQ(Run(FExe, {QStringLiteral("-runonce")}), 0) << FOutput.toStdString();
    EXPECT_EQ(archived(), embedded);
    // Equal archives alone would also be the result of two empty ones, so the rows are compared
    // with known values. Sorting takes the row order out of the comparison. The lines end in CR
    // LF: splitting at the line feed leaves a carriage return on each row and one empty piece
    // after the last, which sorts to the front.
    QList<QByteArray> lines = embedded.split('\n');
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (QList<QByteArray>{"", "L102,2\r", "U101,5\r", "U104,1\r"}));  // store 1 of the hand-worked database
    const QString log = ServiceLog();
    EXPECT_TRUE(log.contains(QStringLiteral("| Using the ODBC connection string of the setting OdbcConnectionString: Driver=SQLite3;")));
    // The text after the stars follows directly, so this match fails if part of the password is
    // left behind the mask.
    EXPECT_TRUE(log.contains(QStringLiteral(";PWD=******** (alternative:")));
    EXPECT_FALSE(log.contains(QStringLiteral("s3cr")));
}

// A typo never starts a second scheduler beside the one systemd runs; a
// switch with two dashes is the same switch; nothing runs when one is refused.
TEST_F(ServiceProgram, UnknownSwitchesAreRefusedAndHelpAndVersionAnswer)
{
    const QString db = QStringLiteral("-database=") + FProgramDir + QStringLiteral("rpro.db");
    struct Case {
        QStringList args;
        int code;
        const char* output;
    };
    const Case cases[] = {
        {{"-runoce"}, 2, "unknown switch \"-runoce\""},
        {{"-bogus", "-runonce"}, 2, "unknown switch \"-bogus\""},
        {{"stray"}, 2, "\"stray\" is not a switch"},
        {{"-database"}, 2, "-database needs a value"},
        {{"-runonce=now"}, 2, "-runonce takes no value"},
        {{"-runonce", "-console"}, 2, "exclude each other"},
        {{"-runonce", "--INSTALL"}, 2, "exclude each other"},
        {{"--runonce", "-UNINSTALL"}, 2, "exclude each other"},
        {{"-SILENT"}, 2, "-SILENT goes with -INSTALL or -UNINSTALL only"},
        {{"--silent", "-runonce"}, 2, "-SILENT goes with -INSTALL or -UNINSTALL only"},
        {{"-runonce", "-loglevel=abc"}, 2, "\"-loglevel=abc\": the log level is a whole number from 0 to 9"},
        {{"-runonce", "-loglevel=-5"}, 2, "the log level is a whole number from 0 to 9"},
        {{"-runonce", "--loglevel=10"}, 2, "the log level is a whole number from 0 to 9"},
        {{"-runonce", "-loglevel=99999999999"}, 2, "the log level is a whole number from 0 to 9"},
        {{"-runonce", "-loglevel="}, 2, "-loglevel needs a value"},
        {{"-help"}, 0, "Usage: KestrelRPro9Service"},
        {{"--help"}, 0, "-runonce      one run now"},
        {{"--version"}, 0, "KestrelRPro9Service " KESTREL_FILE_VERSION_TEXT},
        // The one run of this table: it ends, and the logger starts at the switch's level.
        {{"--runonce", "--" + db.mid(1), "--loglevel=5"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(Run(FExe, c.args, 10000), c.code) << FOutput.toStdString();
        EXPECT_TRUE(FOutput.contains(QLatin1String(c.output))) << FOutput.toStdString();
        if (c.code == 2) {
            EXPECT_TRUE(FOutput.contains(QStringLiteral("Usage: KestrelRPro9Service")));
        }
    }
    // Only the --runonce ran: once, as -runonce, with the level it was given.
    const kestrel::TJournalRead journal = Journal();
    ASSERT_EQ(journal.Runs.size(), 1);
    EXPECT_EQ(journal.Runs[0].Trigger, QStringLiteral("-runonce"));
    EXPECT_EQ(journal.Runs[0].Outcome, QStringLiteral("completed"));
    EXPECT_TRUE(ServiceLog().contains(QStringLiteral("| LogLevel = 5\r\n"))) << ServiceLog().toStdString();
    EXPECT_FALSE(QDir(FProgramDir + QStringLiteral("units")).exists());
    // -console without a display says so instead of aborting.
    FEnv.remove(QStringLiteral("QT_QPA_PLATFORM"));
    FEnv.remove(QStringLiteral("DISPLAY"));
    FEnv.remove(QStringLiteral("WAYLAND_DISPLAY"));
    EXPECT_EQ(Run(FExe, {QStringLiteral("-console")}, 10000), 2) << FOutput.toStdString();
    EXPECT_TRUE(FOutput.contains(QStringLiteral("there is no display for -console"))) << FOutput.toStdString();
}

// What a start's switches ask for, read once into one value.
TEST(ServiceRunOptions, TheSwitchesChooseTheModeAndWhatTheRunUses)
{
    using TMode = TServiceRunOptions::TMode;
    struct Case {
        QStringList args;
        TMode mode;
        bool silent;
        bool debug;
        QString database;
    };
    // A relative database path is expected to become absolute against the current directory, with
    // the blanks around it removed: " rpro.db " turns into this directory plus "/rpro.db".
    const QString here = QDir::currentPath();
    // The first row shows the defaults: no switch means service mode. In the last row an empty
    // value counts as no database, and in the fourth -loglevel is accepted without touching the
    // four fields compared here.
    const Case cases[] = {
        {{}, TMode::Service, false, false, {}},
        {{"-runonce", "-debug"}, TMode::RunOnce, false, true, {}},
        {{"/RUNONCE", "-database= rpro.db "}, TMode::RunOnce, false, false, here + QStringLiteral("/rpro.db")},
        {{"-console", "-database=/srv/rpro.db", "-loglevel=9"}, TMode::Console, false, false, QStringLiteral("/srv/rpro.db")},
        {{"-INSTALL", "-SILENT"}, TMode::Install, true, false, {}},
        {{"-uninstall"}, TMode::Uninstall, false, false, {}},
        {{"-database="}, TMode::Service, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const TServiceRunOptions options = ReadServiceRunOptions(c.args);
        EXPECT_EQ(options.Mode, c.mode);
        EXPECT_EQ(options.Silent, c.silent);
        EXPECT_EQ(options.Debug, c.debug);
        EXPECT_EQ(options.DatabaseFile, c.database);
    }
}

// -console runs the logic and its window in the console program, started in
// the service program's place; the service program carries no widget,
// graphics or OpenGL library.
TEST_F(ServiceProgram, ConsoleStartsTheWindowProgramAndTheServiceLinksNoWidgets)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), FExe});
    ASSERT_TRUE(readelf.waitForFinished(30000));
    const QString needed = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    ASSERT_TRUE(needed.contains(QStringLiteral("libQt6Core"))) << needed.toStdString();
    for (const char* library : {"libQt6Widgets", "libQt6Gui", "libOpenGL", "libGLX", "libEGL", "libX11", "libxcb"}) {
        EXPECT_FALSE(needed.contains(QLatin1String(library))) << library;
    }

    EXPECT_EQ(Run(FExe, {QStringLiteral("-console")}, 10000), 1) << FOutput.toStdString();
    EXPECT_TRUE(FOutput.contains(QStringLiteral("the console window program"))) << FOutput.toStdString();

#if KESTREL_WITH_WINDOWS  // a build without the window programs has no console program to start
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTREL_SERVICE_CONSOLE_EXE), FProgramDir + QStringLiteral("KestrelRPro9ServiceConsole")));
    QProcess console;
    console.setProcessEnvironment(FEnv);
    console.start(FExe, {QStringLiteral("-console")});
    ASSERT_TRUE(console.waitForStarted());
    EXPECT_TRUE(WaitFor([&] { return ServiceLog().contains(QStringLiteral("Connector logic enabled, awaiting trigger.")); }, 60000))
        << ServiceLog().toStdString();
    const QString image = QFileInfo(QStringLiteral("/proc/%1/exe").arg(console.processId())).symLinkTarget();
    EXPECT_TRUE(image.endsWith(QStringLiteral("/KestrelRPro9ServiceConsole"))) << image.toStdString();
    console.terminate();
    EXPECT_TRUE(console.waitForFinished(30000));
#endif
}

// The FTP server falls silent at a chosen point, the test waits for the matching log line and then
// sends SIGTERM. The process must end on its own within 5 seconds, with 0 in service mode and 2
// for -runonce, since an interrupted single run has not done its work.
TEST_F(ServiceProgram, SigtermDuringAStalledUploadEndsTheServiceAtOnce)
{
    const QString home = FProgramDir + QStringLiteral("ftphome/");
    QDir().mkpath(home);
    struct Case {
        const char* name;
        QStringList peer;  // how the server stalls
        QStringList args;
        int exitCode;
        const char* stalledAfter = "     ...work begin";  // the log line the stop waits for
        bool partial = true;  // the server may hold part of the batch
    };
    // The last case stalls before any data is sent, so it waits for a different log line and
    // expects no warning about a cut upload.
    const Case cases[] = {
        {"silent at the upload, service mode", {"--silent", "STOR"}, {}, 0},
        {"silent once the data is in, service mode", {"--silent-after-data"}, {}, 0},
        {"silent once the data is in, -runonce", {"--silent-after-data"}, {"-runonce"}, 2},
        // Nothing of the batch left: no warning of a partial file.
        {"silent at login, -runonce", {"--silent", "USER"}, {"-runonce"}, 2, "     Zero qty....", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log line waited for below would otherwise be found at once in the log of the
        // previous pass, and the signal would be sent too early.
        QDir(FProgramDir + QStringLiteral("logs")).removeRecursively();
        TPeerProcess ftp;
        ASSERT_TRUE(ftp.StartPython(QStringLiteral("ftp_peer.py"), QStringList{home, QStringLiteral("kestrel"), QStringLiteral("s3cret")} + c.peer))
            << ftp.Output().toStdString();
        // Repeated in each pass because the new server has a new port. The setting runimmediate
        // lets service mode begin a run without waiting for its schedule.
        Configure({QStringLiteral("-set=useftptouploadfiles=1"), QStringLiteral("-set=ftphost=127.0.0.1:%1").arg(ftp.Port()),
                   QStringLiteral("-set=ftpusername=kestrel"), QStringLiteral("-set=ftppassword=s3cret"), QStringLiteral("-set=runimmediate=1")});
        QProcess service;
        service.setProcessEnvironment(FEnv);
        service.start(FExe, c.args + QStringList{QStringLiteral("-database=") + FProgramDir + QStringLiteral("rpro.db")});
        ASSERT_TRUE(service.waitForStarted());
        ASSERT_TRUE(WaitFor([&] { return ServiceLog().contains(QLatin1String(c.stalledAfter)); }, 30000)) << ServiceLog().toStdString();
        QThread::msleep(500);  // the server is now silent in the middle of the upload, or after its data
        ::kill(pid_t(service.processId()), SIGTERM);
        // The unit gives 60 seconds before SIGKILL; neither the transfer nor its goodbye may hold the stop up.
        ASSERT_TRUE(service.waitForFinished(5000)) << ServiceLog().toStdString();
        // QProcess reports a process killed by a signal as a crash, so this shows that the service
        // handled SIGTERM and left by its normal way out.
        EXPECT_EQ(service.exitStatus(), QProcess::NormalExit) << service.readAllStandardError().toStdString();
        EXPECT_EQ(service.exitCode(), c.exitCode) << service.readAllStandardError().toStdString();
        const QString log = ServiceLog();
        EXPECT_TRUE(log.contains(QStringLiteral("transfer aborted: stop requested"))) << log.toStdString();
        // What the server took before the stop stays there under the batch's name: the log says so.
        EXPECT_EQ(log.contains(QStringLiteral("The stop may have cut the upload of ABC.csv short")), c.partial);
        EXPECT_TRUE(log.contains(QStringLiteral("======Run interrupted")));
    }
}

// SIGTERM while a batch is being written, in service mode and in a -runonce
// run: the half-written batch is neither kept as a batch, nor archived, nor sent.
TEST_F(ServiceProgram, SigtermWhileABatchIsWrittenLeavesNoBatch)
{
    const QString db = MakeBigDatabase(60000);
    const QString home = FProgramDir + QStringLiteral("ftphome/");
    TPeerProcess ftp;
    ASSERT_NO_FATAL_FAILURE(StartFtp(ftp, home));
    Configure({QStringLiteral("-set=useftptouploadfiles=1"), QStringLiteral("-set=ftphost=127.0.0.1:%1").arg(ftp.Port()),
               QStringLiteral("-set=ftpusername=kestrel"), QStringLiteral("-set=ftppassword=s3cret")});
    struct Case {
        const char* Name;
        QStringList Args;
        int ExitCode;
    };
    const Case cases[] = {
        {"service mode", {}, 0},
        {"-runonce", {QStringLiteral("-runonce")}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(FProgramDir + QStringLiteral("logs")).removeRecursively();
        Configure({QStringLiteral("-set=runimmediate=1")});
        QProcess service;
        service.setProcessEnvironment(FEnv);
        service.start(FExe, c.Args + QStringList{QStringLiteral("-database=") + db});
        ASSERT_TRUE(service.waitForStarted());
        ASSERT_TRUE(WaitFor([&] { return ServiceLog().contains(QStringLiteral("Starting read of on-hand quantities")); }, 60000))
            << ServiceLog().toStdString();
        ::kill(pid_t(service.processId()), SIGTERM);
        ASSERT_TRUE(service.waitForFinished(5000)) << ServiceLog().toStdString();
        EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(service.exitCode(), c.ExitCode);
        const QString log = ServiceLog();
        EXPECT_TRUE(log.contains(QStringLiteral("Terminating on-hand scan")) || log.contains(QStringLiteral("Stopping write of data")))
            << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("======Run interrupted"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("======Run completed")));
        EXPECT_FALSE(QFile::exists(FProgramDir + QStringLiteral("Batch/ABC.csv")));
        EXPECT_TRUE(QDir(FProgramDir + QStringLiteral("Batch/Archive/Kestrel")).entryList(QDir::Files).isEmpty());
        EXPECT_TRUE(QDir(home).entryList(QDir::Files).isEmpty());
        const kestrel::TJournalRead journal = Journal();
        ASSERT_EQ(journal.Runs.size(), 1);
        EXPECT_EQ(journal.Runs[0].Outcome, QStringLiteral("interrupted"));
        EXPECT_EQ(journal.Runs[0].Trigger, c.Args.isEmpty() ? QStringLiteral("run request") : QStringLiteral("-runonce"));
    }

    // A process ended without a word (kill -9, power lost) leaves its run
    // started and never ended.
    QDir(FProgramDir + QStringLiteral("logs")).removeRecursively();
    QProcess service;
    service.setProcessEnvironment(FEnv);
    service.start(FExe, {QStringLiteral("-runonce"), QStringLiteral("-database=") + db});
    ASSERT_TRUE(service.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return ServiceLog().contains(QStringLiteral("Starting read of on-hand quantities")); }, 60000))
        << ServiceLog().toStdString();
    ::kill(pid_t(service.processId()), SIGKILL);
    ASSERT_TRUE(service.waitForFinished(5000));
    const kestrel::TJournalRead journal = Journal();
    ASSERT_EQ(journal.Runs.size(), 1);
    EXPECT_EQ(journal.Runs[0].Outcome, QStringLiteral("ended abnormally"));
    EXPECT_FALSE(journal.Runs[0].Ended());
}

// A fault that stays (here: the batch directory cannot be made) ends the
// service with 1, which the unit's start limit turns into a stop; the log says why.
TEST_F(ServiceProgram, AStartThatCannotSucceedEndsWithOneAndSaysWhy)
{
    // A regular file under this name makes creating the directory fail even for root, whom missing
    // write permission would not stop.
    WriteBytes(FProgramDir + QStringLiteral("Batch"), "a file where the batch directory should be");
    QProcess service;
    service.setProcessEnvironment(FEnv);
    service.start(FExe, {QStringLiteral("-database=") + FProgramDir + QStringLiteral("rpro.db")});
    // No signal is sent: the service has to give up by itself.
    ASSERT_TRUE(service.waitForFinished(30000)) << ServiceLog().toStdString();
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 1);
    EXPECT_TRUE(ServiceLog().contains(QStringLiteral("| The service ends with exit code 1: Unable to create the directory ")))
        << ServiceLog().toStdString();
}

// Covers a stop with no run requested, in contrast to the tests that interrupt an upload or a
// batch. The exit code must be 0, because the unit restarts the service on failure.
TEST_F(ServiceProgram, ServiceModeStopsCleanlyOnSigterm)
{
    QProcess service;
    service.setProcessEnvironment(FEnv);
    service.start(FExe, {QStringLiteral("-database=") + FProgramDir + QStringLiteral("rpro.db")});
    ASSERT_TRUE(service.waitForStarted());
    // Waiting for the execution loop puts the signal after startup, so the messages of an orderly
    // shutdown can be expected in the log.
    EXPECT_TRUE(WaitFor([&] { return ServiceLog().contains(QStringLiteral("service entering execution loop")); }, 30000))
        << ServiceLog().toStdString();
    ::kill(pid_t(service.processId()), SIGTERM);
    ASSERT_TRUE(service.waitForFinished(20000));
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 0);
    const QString log = ServiceLog();
    EXPECT_TRUE(log.contains(QStringLiteral("| Service stopping...")));
    EXPECT_TRUE(log.contains(QStringLiteral("| Kestrel for Retail Pro 9 service shutting down")));
    EXPECT_TRUE(log.contains(QStringLiteral("Connector logic enabled, awaiting trigger.")));
}

// systemd's notification socket full (nobody reads it): the service still
// runs, says once that its notices are dropped, and a stop ends it at once.
// READY=1, without which the start is not over, is sent once there is room.
TEST_F(ServiceProgram, AFullNotifySocketHoldsNeitherARunNorAStop)
{
    const QString socketName = FProgramDir + QStringLiteral("notify");
    TNotifyReceiver receiver(socketName);
    ASSERT_TRUE(receiver.Bound());
    ASSERT_GT(receiver.Fill(), 0);
    FEnv.insert(QStringLiteral("NOTIFY_SOCKET"), socketName);
    Configure({QStringLiteral("-set=runimmediate=1")});
    QProcess service;
    service.setProcessEnvironment(FEnv);
    service.start(FExe, {QStringLiteral("-database=") + FProgramDir + QStringLiteral("rpro.db")});
    ASSERT_TRUE(service.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return ServiceLog().contains(QStringLiteral("to allow Oracle to settle.")); }, 30000))
        << ServiceLog().toStdString();
    EXPECT_TRUE(WaitFor([&] { return ServiceLog().contains(QStringLiteral("======Run completed")); }, 20000))
        << ServiceLog().toStdString();
    // Once the socket has room again, the READY=1 it did not take comes.
    QByteArrayList notices;
    EXPECT_TRUE(WaitFor([&] {
        for (QByteArray notice; !(notice = receiver.Next()).isEmpty();)
            if (notice != "FILL")
                notices << notice;
        return std::any_of(notices.begin(), notices.end(), [](const QByteArray& ANotice) { return ANotice.startsWith("READY=1\nSTATUS="); });
    }, 10000)) << notices.join("|").toStdString();
    // Full again, the socket does not hold the stop up: well within the 60 seconds systemd gives before SIGKILL.
    ASSERT_GT(receiver.Fill(), 0);
    ::kill(pid_t(service.processId()), SIGTERM);
    ASSERT_TRUE(service.waitForFinished(5000)) << ServiceLog().toStdString();
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 0);
    const QString log = ServiceLog();
    EXPECT_TRUE(log.contains(QStringLiteral("| Kestrel for Retail Pro 9 service shutting down"))) << log.toStdString();
    // Of the notices dropped (starting, ready, the run's lines, stopping) one WARNING tells.
    EXPECT_EQ(log.count(QStringLiteral("A notice to systemd (NOTIFY_SOCKET=%1) was dropped: the queue of the notification socket is full").arg(socketName)), 1)
        << log.toStdString();
}

// Adds nothing to the connector fixture except a suite name; the store, the database and the
// program directory come from there.
class ServiceDirectory : public ConnectorFixture {};

// Service mode takes the program directory "-INSTALL" recorded, or an older
// installation's; an empty value never makes every path relative.
TEST_F(ServiceDirectory, TheDirectoryInstallRecordedIsTheOneServiceModeUses)
{
    using namespace vk::platform;
    const QString installKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\NRVSoftware\\Kestrel\\KestrelRPro9Connector");
    const QString olderKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrel\\dlgConnectorLogic");
    const QString name = QStringLiteral("ServiceDirectory");
    QTemporaryDir installed;
    QTemporaryDir older;
    struct Case {
        const char* name;
        QString install;  // the value under the key -INSTALL writes; null: none
        QString older;    // the value under the older key; null: none
        QString expected;
    };
    const Case cases[] = {
        {"the install key", installed.path(), QString(), installed.path() + QLatin1Char('/')},
        {"the install key before the older one", installed.path() + QLatin1Char('/'), older.path(), installed.path() + QLatin1Char('/')},
        {"only the older key", QString(), older.path(), older.path() + QLatin1Char('/')},
        {"an empty value", QStringLiteral(""), QStringLiteral(" "), FProgramDir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vk::SetProgramDir(FProgramDir);
        if (!c.install.isNull())
            RegistryWriteString(installKey, name, c.install);
        if (!c.older.isNull())
            RegistryWriteString(olderKey, name, c.older);
        {
            TdlgConnectorLogic logic(Store, Database, false);
            EXPECT_EQ(vk::ProgramDir(), c.expected);
        }
        RegistryDeleteValue(installKey, name);
        RegistryDeleteValue(olderKey, name);
    }
    vk::SetProgramDir(FProgramDir);
}

#if KESTREL_WITH_WINDOWS
class Console : public ConnectorFixture {};

TEST_F(Console, TheWindowShowsTheLabelsAndEnablesTheLogic)
{
    const QString db = FProgramDir + QStringLiteral("rpro.db");
    MakeFixture(db, "9.30.120", true);
    Database.SetEmbeddedFile(db);
    ConnectorSettings.ScanScheduling = 1;
    Store.SaveConfig();
    TdlgConnectorLogic logic(Store, Database, true);
    logic.SetUptimeSource([] { return quint64(3600000); });
    TConsoleWindow window(logic);
    window.show();
    EXPECT_TRUE(WaitFor([&] {
        QApplication::processEvents();
        return logic.Enabled();
    }));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kestrel V9"));
    EXPECT_TRUE(window.VersionText().startsWith(QStringLiteral("Version: ")));
    EXPECT_EQ(window.BuildText(), QStringLiteral("Build: ") + BuildVersion());
    EXPECT_TRUE(window.StatusText().startsWith(QStringLiteral("Idle.  Next run will start at "))) << window.StatusText().toStdString();
    window.close();
    EXPECT_TRUE(logic.ShuttingDown());  // closing the window ends the logic
}
#endif

}  // namespace

namespace {

// Two runs started at the same moment in one program directory (the service's
// and an administrator's -runonce, or two -runonce): the second waits for the
// first, so that each uploads and archives the whole batch it wrote itself.
// Without the run lock the later run empties and rewrites the batch while the
// earlier one sends it: the server then holds a batch cut short or full of
// NUL bytes, and the journal still says "completed". A run request the
// service has not seen yet stays for it.
TEST_F(ServiceProgram, RunsStartedTogetherSendOnlyWholeBatches)
{
    const QString db = MakeBigDatabase(20000);
    const QString home = FProgramDir + QStringLiteral("ftphome/");
    TPeerProcess ftp;
    ASSERT_NO_FATAL_FAILURE(StartFtp(ftp, home));
    Configure({QStringLiteral("-set=clientids=1.1=PERF;|1.2=PERF;|1.3=PERF;"), QStringLiteral("-set=useftptouploadfiles=1"),
               QStringLiteral("-set=ftphost=127.0.0.1:%1").arg(ftp.Port()), QStringLiteral("-set=ftpusername=kestrel"),
               QStringLiteral("-set=ftppassword=s3cret"), QStringLiteral("-set=runimmediate=1")});
    const QString archive = FProgramDir + QStringLiteral("Batch/Archive/Kestrel/");
    QByteArray whole;  // the batch of the database: every run writes the same
    constexpr int Trials = 20;
    // Even trials: the service takes up a run request and a -runonce follows
    // once the service's run has begun; odd trials: two -runonce at once.
    for (int trial = 0; trial < Trials; ++trial) {
        SCOPED_TRACE(trial);
        const bool withService = trial % 2 == 0;
        const qsizetype runsBefore = Journal().Runs.size();
        QProcess service;
        QProcess once;
        QProcess other;
        service.setProcessEnvironment(FEnv);
        once.setProcessEnvironment(FEnv);
        other.setProcessEnvironment(FEnv);
        const QStringList runOnce{QStringLiteral("-runonce"), QStringLiteral("-database=") + db};
        if (withService) {
            Configure({QStringLiteral("-set=runimmediate=1")});
            service.start(FExe, {QStringLiteral("-database=") + db});
            ASSERT_TRUE(WaitFor([&] { return Journal().Runs.size() > runsBefore; }, 60000)) << ServiceLog().toStdString();
        } else {
            other.start(FExe, runOnce);
        }
        once.start(FExe, runOnce);
        ASSERT_TRUE(once.waitForFinished(120000));
        EXPECT_EQ(once.exitCode(), 0) << once.readAllStandardError().toStdString();
        if (withService) {
            ASSERT_TRUE(WaitFor([&] {
                const kestrel::TJournalRead read = Journal();
                return read.Runs.size() == runsBefore + 2 &&
                       std::all_of(read.Runs.cbegin(), read.Runs.cend(), [](const kestrel::TRunRecord& ARun) { return ARun.Ended(); });
            }, 120000)) << ServiceLog().toStdString();
            ::kill(pid_t(service.processId()), SIGTERM);
            ASSERT_TRUE(service.waitForFinished(10000));
        } else {
            ASSERT_TRUE(other.waitForFinished(120000));
            EXPECT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
        }
        if (whole.isEmpty())
            whole = ReadBytes(home + QStringLiteral("PERF.csv"));
        ASSERT_GT(whole.count("\r\n"), 10000);
        EXPECT_TRUE(ReadBytes(home + QStringLiteral("PERF.csv")) == whole) << "the server's batch is not the whole batch";
        for (const QString& name : QDir(archive).entryList(QDir::Files))
            EXPECT_TRUE(ReadBytes(archive + name) == whole) << name.toStdString() << " is not the whole batch";
    }
    const kestrel::TJournalRead journal = Journal();
    EXPECT_EQ(journal.Runs.size(), 2 * Trials);
    EXPECT_EQ(std::count_if(journal.Runs.cbegin(), journal.Runs.cend(),
                            [](const kestrel::TRunRecord& ARun) { return ARun.Trigger == QLatin1String("run request"); }),
              Trials / 2);
    for (const kestrel::TRunRecord& run : journal.Runs)
        EXPECT_EQ(run.Outcome, QStringLiteral("completed")) << run.Id.toStdString();
    // The runs overlapped: in each trial one of them waited for the other.
    EXPECT_GE(ServiceLog().count(QStringLiteral("this run waits up to")), Trials - 2);
    // The last run request was the service's to take up; the pairs of
    // -runonce after it left the one set below alone.
    Configure({QStringLiteral("-set=runimmediate=1")});
    ASSERT_EQ(Run(FExe, {QStringLiteral("-runonce"), QStringLiteral("-database=") + db}, 120000), 0);
    Configure({QStringLiteral("-show")});
    EXPECT_TRUE(FOutput.contains(QStringLiteral("runimmediate=1"))) << FOutput.toStdString();
}

}  // namespace
