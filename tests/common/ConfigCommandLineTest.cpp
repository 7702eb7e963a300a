#include "uKestrelSettingsTable.h"
#include "uKestrelConfigCommandLine.h"
#include "RProFixture.h"
#include "TestSupport.h"
#include "uKestrelConfigStore.h"
#include "uKestrelRunJournal.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <optional>

using namespace kestrel;
using namespace testsupport;

namespace {

// Runs a copy of the configurator placed in the temporary program directory,
// with a registry file of its own there.
class ConfiguratorCommandLine : public ProgramDirFixture {
protected:
    void SetUp() override
    {
        ProgramDirFixture::SetUp();
        FExe = FDir.filePath(QStringLiteral("KestrelRPro9Configurator"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTREL_CONFIGURATOR_EXE), FExe));
        // Support notices of failed database sessions go to a local port where nobody listens.
        QSettings registry(FDir.filePath(QStringLiteral("registry.ini")), QSettings::IniFormat);
        registry.setValue(QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/NRVSoftware/Kestrel/Settings/SupportHost"), QStringLiteral("127.0.0.1"));
        registry.setValue(QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/NRVSoftware/Kestrel/Settings/SupportPort"), QStringLiteral("1"));
    }
    int Run(const QStringList& AArgs)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTREL_REGISTRY_FILE"), FDir.filePath(QStringLiteral("registry.ini")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        p.start(FExe, AArgs);
        EXPECT_TRUE(p.waitForFinished(60000));
        FOut = QString::fromLocal8Bit(p.readAllStandardOutput());
        FErr = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QString ConfigPath() const { return FDir.filePath(QStringLiteral("KestrelRPro9.cfg")); }

    QString FExe;
    QString FOut;
    QString FErr;
};

TEST_F(ConfiguratorCommandLine, SetThenShowRoundTripsWithPasswordsMasked)
{
    ASSERT_EQ(Run({QStringLiteral("-set=ftphost=ftp.example.com"), QStringLiteral("-set=FTPPASSWORD=s3cret!"),
                   QStringLiteral("-set=clientids=1.001=ABC;ops@example.com|\"1.002=A B;\""),
                   QStringLiteral("-set=sundaytime1=7:30 pm"), QStringLiteral("-set=usesftp=true"),
                   QStringLiteral("-set=scaninterval=300000")}),
              0)
        << FErr.toStdString();
    const QByteArray raw = ReadBytes(ConfigPath());
    ASSERT_FALSE(raw.isEmpty());
    for (const TConfigKey& key : ConfigKeys())  // no plain key=value text on disk
        EXPECT_FALSE(raw.contains((key.Key + QLatin1Char('=')).toLatin1())) << key.Key.toStdString();
    EXPECT_FALSE(raw.contains("s3cret"));

    ASSERT_EQ(Run({QStringLiteral("-show")}), 0) << FErr.toStdString();
    const QStringList lines = FOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.value(0), QStringLiteral("clientids=1.001=ABC;ops@example.com|\"1.002=A B;\""));
    EXPECT_TRUE(lines.contains(QStringLiteral("ftphost=ftp.example.com")));
    EXPECT_TRUE(lines.contains(QStringLiteral("ftppassword=********")));
    EXPECT_TRUE(lines.contains(QStringLiteral("sundaytime1=07:30 PM")));
    EXPECT_TRUE(lines.contains(QStringLiteral("usesftp=True")));
    EXPECT_TRUE(lines.contains(QStringLiteral("scaninterval=300000")));
    EXPECT_FALSE(FOut.contains(QStringLiteral("s3cret")));
    EXPECT_EQ(lines.size(), ConfigKeys().size());
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(ConfigKeys()[i].Key + QLatin1Char('='))) << i;

    // Clearing a weekly slot removes its run time.
    ASSERT_EQ(Run({QStringLiteral("-set=sundaytime1="), QStringLiteral("-show")}), 0);
    EXPECT_TRUE(FOut.contains(QStringLiteral("\nsundaytime1=\n")));
    const QString logs = FDir.filePath(QStringLiteral("logs"));
    EXPECT_FALSE(QDir(logs).entryList({QStringLiteral("KestrelRPro9Configurator_*.log")}).isEmpty());
}

TEST_F(ConfiguratorCommandLine, BadAssignmentsAreRefusedAndLeaveTheFileUnchanged)
{
    ASSERT_EQ(Run({QStringLiteral("-set=ftphost=keep.example.com")}), 0);
    const QByteArray before = ReadBytes(ConfigPath());
    struct Case {
        QStringList Args;
        QString Told;  // stderr holds it
    };
    const Case refused[] = {
        {{QStringLiteral("-set=nosuchkey=1")}, QStringLiteral("unknown key \"nosuchkey\"")},
        {{QStringLiteral("-set=ftphost=changed"), QStringLiteral("-set=scaninterval=ten")}, QStringLiteral("\"ten\" is not a whole number")},
        {{QStringLiteral("-set=debug=yes")}, QStringLiteral("must be 1 or 0")},
        {{QStringLiteral("-set=usesftp=maybe")}, QStringLiteral("must be True or False")},
        // Values the service would otherwise have to guard against: the key's range is named.
        {{QStringLiteral("-set=usesftp=on")}, QStringLiteral("\"on\" must be True or False (or 1/0, yes/no)")},
        {{QStringLiteral("-set=notifyonstartup=2")}, QStringLiteral("\"2\" must be True or False")},
        {{QStringLiteral("-set=scaninterval=-5")}, QStringLiteral("\"-5\" is not a whole number from 60000 to 86400000")},
        {{QStringLiteral("-set=scaninterval=0")}, QStringLiteral("from 60000 to 86400000")},
        {{QStringLiteral("-set=scanscheduling=7")}, QStringLiteral("\"7\" is not a whole number from 0 to 1")},
        {{QStringLiteral("-set=ftphost=host:99999")}, QStringLiteral("(port 1 to 65535)")},
        {{QStringLiteral("-set=smtphost=[2001:db8::5")}, QStringLiteral("is not closed")},
        {{QStringLiteral("-set=mondaytime2=25:00")}, QStringLiteral("is not a time of day")},
        {{QStringLiteral("-set=sleepbegin=")}, QStringLiteral("is not a time of day")},
        {{QStringLiteral("-set=lastquery=yesterday")}, QStringLiteral("is not a UTC time")},
        {{QStringLiteral("-set=vendors=ACME")}, QStringLiteral("is not a list")},
        // One batch holds the stores of one subsidiary.
        {{QStringLiteral("-set=clientids=1.3=AB;|2.1=AB;")}, QStringLiteral("\"AB\" is mapped to stores of more than one subsidiary (1.3, 2.1)")},
        // Two IDs of one batch file, in the words of the window's Save.
        {{QStringLiteral("-set=clientids=1.1=A/B;|1.2=AB;")},
         QStringLiteral("Client IDs \"A/B\" and \"AB\" would both write the batch file \"AB.csv\", and the receiver could not tell "
                        "their batches apart; neither gets a batch. Give each client its own ID.")},
        {{QStringLiteral("-set=clientids=1.1=x.y;|1.2=XY;|1.3=x-y;|1.4=X_Y;|1.5=x?y;")}, QStringLiteral("\"x.y\", \"XY\" and \"x?y\" would all")},
        // A 24-hour time with a designator that contradicts it.
        {{QStringLiteral("-set=sleepend=14:05 am")}, QStringLiteral("is not a time of day")},
        {{QStringLiteral("-set=sleepend=00:30 pm")}, QStringLiteral("is not a time of day")},
        // Longer than any real value: the key's limit is named.
        {{QStringLiteral("-set=ftphost=") + QString(131000, QLatin1Char('a'))},
         QStringLiteral("a value of \"ftphost\" holds at most 300 characters (this one holds 131000)")},
        {{QStringLiteral("-set=ftpdirectory=/") + QString(5000, QLatin1Char('d'))}, QStringLiteral("\"ftpdirectory\" holds at most 4096 characters")},
        {{QStringLiteral("-set=smtppassword=") + QString(2000, QLatin1Char('p'))}, QStringLiteral("\"smtppassword\" holds at most 1024 characters")},
        {{QStringLiteral("-set=sundaytime1=07:30 PM") + QString(100, QLatin1Char(' ')) + QLatin1Char('x')},
         QStringLiteral("\"sundaytime1\" holds at most 64 characters")},
        {{QStringLiteral("-set=ftphost")}, QStringLiteral("expected -set=KEY=VALUE")},
        {{QStringLiteral("-loglevel=abc"), QStringLiteral("-set=loglevel=high")}, QStringLiteral("loglevel")},
        // One byte a character in the file: what Latin-1 cannot hold would come back as "?".
        {{QString::fromUtf8("-set=uploadfromname=Caf\u00e9 \u20ac5")}, QString::fromUtf8("\"\u20ac\" cannot be stored")},
        {{QString::fromUtf8("-set=ftppassword=p\U0001F511ss")}, QString::fromUtf8("\"\U0001F511\" cannot be stored")},
    };
    for (const Case& c : refused) {
        const std::string args = c.Args.join(' ').toStdString();
        EXPECT_EQ(Run(c.Args), 2) << args;
        EXPECT_TRUE(FErr.contains(c.Told)) << args << ": " << FErr.toStdString();
        EXPECT_EQ(ReadBytes(ConfigPath()), before) << args;
    }
}

// -set stores a flag word and a time as the window would write them, so that
// scripts written for the digit form of a flag keep working.
TEST_F(ConfiguratorCommandLine, FlagWordsAndTypedTimesAreStoredInTheirCanonicalForm)
{
    struct Case {
        const char* Set;
        const char* Shown;
    };
    const Case cases[] = {
        {"usesftp=0", "usesftp=False"},          {"usesftp=1", "usesftp=True"},
        {"usevendorfilters=yes", "usevendorfilters=True"}, {"usevendorfilters=NO", "usevendorfilters=False"},
        {"notifyonstartup=TRUE", "notifyonstartup=True"}, {"restartonmissingdata=false", "restartonmissingdata=False"},
        {"sleepbegin=14:05 pm", "sleepbegin=02:05 PM"}, {"sleepend=7:30 pm trailing", "sleepend=07:30 PM"},
        {"mondaytime1=00:30 am", "mondaytime1=12:30 AM"}, {"tuesdaytime2=19:45", "tuesdaytime2=07:45 PM"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run({QStringLiteral("-set=") + QLatin1String(c.Set), QStringLiteral("-show")}), 0) << c.Set << ": " << FErr.toStdString();
        EXPECT_TRUE(FOut.split(QLatin1Char('\n')).contains(QLatin1String(c.Shown))) << c.Set << "\n" << FOut.toStdString();
        TConfigStore store;
        ASSERT_TRUE(store.LoadConfig());
        EXPECT_TRUE(MaskPasswords(store.ConfigLog()).split(QStringLiteral("\r\n")).contains(QLatin1String(c.Shown)))
            << c.Set << ": the file holds\n" << store.ConfigLog().toStdString();
    }
}

// A file whose last line was cut short (a copy cut off, a disk that filled up):
// the cut setting takes its default, stderr says so, and the damaged file is
// kept once, however many programs read it.
TEST_F(ConfiguratorCommandLine, ADamagedFileIsToldAndKeptOnceAndItsCutLineIsNotUsed)
{
    const QByteArray cut = ScrambleConfigBytes("ftphost=keep.example.com\r\nclientids=1.1=ABC;|1.2=DE");
    WriteBytes(ConfigPath(), cut);
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(Run({QStringLiteral("-show")}), 0) << FErr.toStdString();
        EXPECT_TRUE(FErr.contains(QStringLiteral("is damaged (its last line is cut short and is not used)"))) << FErr.toStdString();
        EXPECT_TRUE(FOut.contains(QStringLiteral("\nftphost=keep.example.com\n")));
        EXPECT_TRUE(FOut.startsWith(QStringLiteral("clientids=\n"))) << FOut.toStdString();
    }
    const QStringList copies = QDir(FDir.path()).entryList({QStringLiteral("KestrelRPro9.cfg.damaged-*")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(ReadBytes(FDir.filePath(copies[0])), cut);
}

TEST_F(ConfiguratorCommandLine, AnUnreadableConfigurationIsNotOverwritten)
{
    ASSERT_TRUE(QDir().mkdir(ConfigPath()));  // a directory where the file should be
    EXPECT_EQ(Run({QStringLiteral("-set=ftphost=x")}), 1);
    EXPECT_TRUE(FErr.contains(QStringLiteral("could not be read")));
    EXPECT_TRUE(QFileInfo(ConfigPath()).isDir());
}

// The lists read the same through the embedded path and through ODBC (the
// setting OdbcConnectionString, as an administrator checks a data source).
TEST_F(ConfiguratorCommandLine, ListsStoresAndVendorsOfTheDatabase)
{
    const QString db = FDir.filePath(QStringLiteral("rpro.db"));
    MakeFixture(db, "9.30.120", true);
    const QString none = FDir.filePath(QStringLiteral("none.db"));
    struct Case {
        const char* name;
        QString odbc;                // the setting "OdbcConnectionString"
        QStringList args;            // before -stores or -vendors
        QString missingOdbc;         // a setting naming a database that does not exist
        QStringList missingArgs;
    };
    const Case cases[] = {
        {"embedded", QString(), {QStringLiteral("-database=") + db}, QString(), {QStringLiteral("-database=") + none}},
        {"ODBC", SqliteOdbcConnectionString(db), {}, SqliteOdbcConnectionString(none), {}},
    };
    QSettings registry(FDir.filePath(QStringLiteral("registry.ini")), QSettings::IniFormat);
    const QString setting = QStringLiteral("HKEY_LOCAL_MACHINE/SOFTWARE/NRVSoftware/Kestrel/Settings/OdbcConnectionString");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        registry.setValue(setting, c.odbc);
        registry.sync();
        ASSERT_EQ(Run(c.args + QStringList{QStringLiteral("-stores")}), 0) << FErr.toStdString();
        EXPECT_EQ(FOut, QStringLiteral("1.1\tS1\tOne\tMain\n1.2\tS2\tTwo\tMain\n1.3\tS3\tThree\tMain\n2.1\tO1\tOther one\tOther\n"));
        ASSERT_EQ(Run(c.args + QStringList{QStringLiteral("-vendors=A")}), 0) << FErr.toStdString();
        EXPECT_EQ(FOut, QStringLiteral("ACME\tAcme\nAXE\tAxe\n"));
        ASSERT_EQ(Run(c.args + QStringList{QStringLiteral("-vendors")}), 0) << FErr.toStdString();
        EXPECT_EQ(FOut, QStringLiteral("ACME\tAcme\nAXE\tAxe\nBETA\tBeta\n"));
        registry.setValue(setting, c.missingOdbc);
        registry.sync();
        EXPECT_EQ(Run(c.missingArgs + QStringList{QStringLiteral("-vendors")}), 1);
        EXPECT_TRUE(FErr.contains(QStringLiteral("The Retail Pro database could not be read: "))) << FErr.toStdString();
        EXPECT_FALSE(QFile::exists(none));
    }

    // A list that does not open names its cause instead of pointing to the log.
    const QString broken = FDir.filePath(QStringLiteral("broken.db"));
    ASSERT_TRUE(QFile::copy(db, broken));
    {
        QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("broken"));
        sql.setDatabaseName(broken);
        ASSERT_TRUE(sql.open());
        EXPECT_TRUE(QSqlQuery(sql).exec(QStringLiteral("drop table vendor")));
        sql.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("broken"));
    registry.setValue(setting, QString());
    registry.sync();
    EXPECT_EQ(Run({QStringLiteral("-database=") + broken, QStringLiteral("-vendors")}), 1);
    EXPECT_TRUE(FErr.contains(QStringLiteral("The vendors could not be read from the Retail Pro database: "))) << FErr.toStdString();
    EXPECT_TRUE(FErr.contains(QStringLiteral("no such table"))) << FErr.toStdString();
}

// The README's table of the settings is the one the settings table gives: a
// key, a range or a default changed in the code shows here until the README follows.
TEST(ConfigValidation, TheReadmeHoldsTheTableOfTheSettings)
{
    const QString readme = ReadText(QStringLiteral(KESTREL_SCRIPTS_DIR "/../README.md"));
    const QString begin = QStringLiteral("<!-- settings table: generated by SettingsTableMarkdown -->\n");
    const qsizetype from = readme.indexOf(begin);
    const qsizetype to = readme.indexOf(QStringLiteral("<!-- end of the settings table -->"));
    ASSERT_GE(from, 0);
    ASSERT_GT(to, from);
    const QString table = readme.mid(from + begin.size(), to - from - begin.size());
    EXPECT_EQ(table, SettingsTableMarkdown()) << "the README should hold:\n" << SettingsTableMarkdown().toStdString();
    EXPECT_FALSE(table.contains(QStringLiteral("(not described yet)")));
}

// -status as monitoring runs it: the exit code of the health, the status line
// first, JSON on request, and nothing written to the daily log.
TEST_F(ConfiguratorCommandLine, StatusTellsMonitoringHowTheConnectorIsDoing)
{
    ASSERT_EQ(Run({QStringLiteral("-set=scanscheduling=0"), QStringLiteral("-set=scaninterval=600000"),
                   QStringLiteral("-set=clientids=1.1=ABC;")}), 0) << FErr.toStdString();
    QDir(FDir.filePath(QStringLiteral("logs"))).removeRecursively();
    EXPECT_EQ(Run({QStringLiteral("-status")}), 3) << FOut.toStdString();
    EXPECT_TRUE(FOut.startsWith(QStringLiteral("KESTREL UNKNOWN - no run is recorded yet"))) << FOut.toStdString();

    const auto run = [](int AMinutesAgo, const char* AOutcome, bool AUploadOk) {
        kestrel::TRunRecord r;
        r.Id = QString::number(AMinutesAgo);
        r.Start = QDateTime::currentDateTimeUtc().addSecs(-60 * AMinutesAgo - 5);
        r.End = r.Start.addSecs(5);
        r.Trigger = QStringLiteral("schedule");
        r.Outcome = QLatin1String(AOutcome);
        kestrel::TClientRecord abc;
        abc.ClientID = QStringLiteral("ABC");
        abc.Written = 42;
        abc.Channels = {{QStringLiteral("FTP"), AUploadOk, 100, AUploadOk ? QString() : QStringLiteral("530 Login incorrect."), {}}};
        r.Clients = {abc};
        return QJsonDocument(kestrel::EndedLineObject(r)).toJson(QJsonDocument::Compact) + '\n';
    };
    QDir().mkpath(FDir.filePath(QStringLiteral("logs")));
    const QString journal = FDir.filePath(QStringLiteral("logs/") + kestrel::RunJournalFileName(QDateTime::currentDateTimeUtc().date()));
    WriteBytes(journal, run(20, kestrel::RunOutcomeText::Completed, true) + run(5, kestrel::RunOutcomeText::Completed, true));
    EXPECT_EQ(Run({QStringLiteral("-status")}), 0) << FOut.toStdString();
    const QString first = FOut.section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(first.startsWith(QStringLiteral("KESTREL OK - last run completed at "))) << first.toStdString();
    EXPECT_TRUE(first.endsWith(QStringLiteral("| rows=42;;;0 duration=5.0s;;;0 clients=1;;;0 failed_clients=0;;;0"))) << first.toStdString();
    EXPECT_TRUE(FOut.contains(QStringLiteral("\nClient ABC: last successful upload "))) << FOut.toStdString();

    WriteBytes(journal, ReadBytes(journal) + run(1, kestrel::RunOutcomeText::UploadFailed, false) + "{\"cut\":");
    EXPECT_EQ(Run({QStringLiteral("-status=json")}), 1) << FOut.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(FOut.toUtf8()).object();
    EXPECT_EQ(json.value(QStringLiteral("status")).toString(), QStringLiteral("WARNING"));
    EXPECT_EQ(json.value(QStringLiteral("skippedJournalLines")).toInt(), 1);
    EXPECT_EQ(json.value(QStringLiteral("clients")).toArray().at(0).toObject().value(QStringLiteral("lastFailureReason")).toString(),
              QStringLiteral("530 Login incorrect."));

    // A usage error is UNKNOWN, in one line on stdout, as a monitoring plugin answers it.
    for (const QStringList& args : {QStringList{QStringLiteral("-status=xml")}, QStringList{QStringLiteral("-status=")},
                                    QStringList{QStringLiteral("-status"), QStringLiteral("-t"), QStringLiteral("10")},
                                    QStringList{QStringLiteral("-status"), QStringLiteral("-show")}}) {
        EXPECT_EQ(Run(args), 3) << args.join(' ').toStdString();
        EXPECT_TRUE(FOut.startsWith(QStringLiteral("KESTREL UNKNOWN - "))) << args.join(' ').toStdString() << ": " << FOut.toStdString();
        EXPECT_EQ(FOut.count(QLatin1Char('\n')), 1) << FOut.toStdString();
        EXPECT_FALSE(FOut.contains(QLatin1Char('|'))) << FOut.toStdString();
    }
    EXPECT_TRUE(QDir(FDir.filePath(QStringLiteral("logs"))).entryList({QStringLiteral("KestrelRPro9Configurator_*.log")}).isEmpty());
}

#if !KESTREL_WITH_WINDOWS
// A build without the window programs: the configurator has every command of
// its command line, and without one it says that it has no window, even
// where a display is there.
TEST_F(ConfiguratorCommandLine, ABuildWithoutWindowsKeepsEveryCommandAndRefusesTheWindow)
{
    ASSERT_EQ(Run({QStringLiteral("-set=ftphost=127.0.0.1:1"), QStringLiteral("-set=useftptouploadfiles=1")}), 0) << FErr.toStdString();
    struct Case {
        QStringList args;
        std::optional<int> code;  // none: the machine's systemd decides
        const char* output;       // in what the command printed
    };
    const Case cases[] = {
        {{QStringLiteral("-show")}, 0, "ftphost=127.0.0.1:1"},
        {{QStringLiteral("-test-ftp")}, 1, "FTP server 127.0.0.1:1"},
        {{QStringLiteral("-test-email=ops@example.com")}, 1, "no mail server is set"},
        {{QStringLiteral("-push-last")}, 1, "FTP server 127.0.0.1:1"},
        {{QStringLiteral("-service-status")}, std::nullopt, "KestrelRPro9Connector: "},
        {{}, 2, "this build has no configuration window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const int code = Run(c.args);
        EXPECT_NE(code, -1) << "the program did not end";
        if (c.code) {
            EXPECT_EQ(code, *c.code);
        }
        EXPECT_TRUE((FOut + FErr).contains(QLatin1String(c.output))) << (FOut + FErr).toStdString();
    }
    EXPECT_TRUE(FErr.contains(QStringLiteral("-show | -set=KEY=VALUE"))) << FErr.toStdString();
}
#endif

TEST(ConfigValidation, FormsTable)
{
    struct Case {
        const char* Key;
        const char* Value;
        bool Ok;
    };
    const Case cases[] = {
        {"scaninterval", " 600000 ", true}, {"scaninterval", "6e5", false},
        {"debug", "1", true},               {"debug", "true", false},
        {"usesftp", "false", true},         {"usesftp", "no", true},
        {"usesftp", "0", true},             {"usevendorfilters", "YES", true},
        {"restartonmissingdata", " 1 ", true}, {"notifyonstartup", "n", false},
        {"usesftp", "-1", false},           {"sleepbegin", "14:05 pm", true},
        {"sleepbegin", "14:05 am", false},  {"mondaytime1", "0:30 AM", true},
        {"clientids", "1.1=A/B;|1.2=AB;", false}, {"clientids", "1.1=ABC;|1.2=abc;", true},
        {"ftphost", "ftp.example.com:2121", true}, {"ftphost", "[::1]:21", true},
        {"ftphost", "two\nlines", false},   {"ftphost", "host:0", false},
        {"scanscheduling", "1", true},      {"loglevel", "10", false},
        {"sundaytime1", "", true},          {"sleepend", "05:30 AM", true},
        {"lastsuccessfulupload", "2024-03-05 14:30:00.000", true},
        {"clientids", "1.001=ABC;|1.002=ABC;", true}, {"clientids", "1.001=ABC;|junk", false},
        {"ClientIDs", "", true},            {"nosuch", "1", false},
    };
    for (const Case& c : cases) {
        QString reason;
        EXPECT_EQ(ValidateConfigValue(QString::fromLatin1(c.Key), QString::fromLatin1(c.Value), reason), c.Ok)
            << c.Key << "=" << c.Value;
        EXPECT_EQ(reason.isEmpty(), c.Ok) << c.Key;
    }
}

}  // namespace
