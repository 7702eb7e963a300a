/*
 * Checks how the configuration store saves, loads and merges settings, by comparing settings in
 * memory, raw file bytes and log lines. A typical test fills ConnectorSettings or writes a file by
 * hand, calls Store, and then reads back both the settings and KestrelRPro9.cfg under FProgramDir.
 * The helpers scramble and unscramble the bytes independently of the program, so an error in the
 * program's own scrambling can't hide itself. StartLog has to run before a test that inspects the
 * log or expects the log level to survive a save. The later ConfigForms tests need no directory:
 * they feed tables of texts to the functions that convert lists, booleans and times.
 */
#include "ProgramObjects.h"
#include "TestSupport.h"
#include "uKestrelStartUp.h"
#include "uVkPlatform.h"
#include "uVkRegistry.h"
#include "uKestrelConfigStore.h"

#include <QFileInfo>
#include <QProcess>

#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#ifdef __linux__
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace kestrel;
using namespace testsupport;
using namespace vk;

namespace {

// Runs with a fixed time zone (UTC-5, no daylight time) so UTC texts are known.
class ConfigStore : public ProgramDirFixture, protected testsupport::TProgramObjects {
protected:
    // The base fixture is set up first and torn down last, so the time zone change lies wholly
    // inside its lifetime.
    void SetUp() override
    {
        ProgramDirFixture::SetUp();
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing. TearDown relies on that difference to choose between unsetting TZ and restoring
        // it.
        FSavedTz = qgetenv("TZ");
        // In this POSIX form the number counts hours west of Greenwich, so 5 means UTC-5: 09:30
        // local time is 14:30 UTC, the offset seen in the expected texts below.
        qputenv("TZ", "<-05>5");
        // The C library keeps its own copy of the zone; without this call it could go on using the
        // old one.
        tzset();
    }
    void TearDown() override
    {
        if (FSavedTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", FSavedTz);
        // Applies the restored zone too, since the environment is shared by all tests of the
        // process.
        tzset();
        ProgramDirFixture::TearDown();
    }
    QString ConfigPath() const { return FProgramDir + QStringLiteral("KestrelRPro9.cfg"); }
    // The file format by hand, not through the program's own functions: every
    // byte combined with the mask 0x5A.
    static QByteArray HandScrambled(QByteArray AData)
    {
        // XOR is its own inverse, so the same function scrambles and unscrambles: 'c' is 0x63,
        // 0x63 ^ 0x5A is 0x39, and 0x39 ^ 0x5A is 0x63 again. The argument is taken by value, so
        // the caller's bytes stay as they were.
        for (char& c : AData)
            c = char(uchar(c) ^ 0x5A);
        return AData;
    }
    // Latin-1 gives one byte per character, which lets tests place exact bytes in the file.
    // Characters above U+00FF would not survive, so test texts must stay below that.
    void WritePlain(const QString& AText) { WriteBytes(ConfigPath(), HandScrambled(AText.toLatin1())); }
    QString PlainFile() const { return QString::fromLatin1(HandScrambled(ReadBytes(ConfigPath()))); }
    // For tests that care about the result but not about whether the settings changed. The flag is
    // dropped, so call Store.LoadConfig directly to check it.
    bool Load()
    {
        bool changed = false;
        return Store.LoadConfig(changed);
    }
    // Without a running logger a save writes loglevel=-1, so tests that compare the log level or
    // the whole file start it first.
    void StartLog() { StartAppLogging(QStringLiteral("UnitTest"), false); }

    QByteArray FSavedTz;
};

// The values are chosen to strain the file format as well as to differ from the defaults.
// RunImmediate is left as the caller had it. A setting added to the store needs a line both here
// and in ExpectSameSettings, or the round trip won't cover it.
void FillNonDefaults(TConnectorSettings& ASettings)
{
    // The first entry can be written bare. The second needs quotes for its space, and the third
    // for its quotes and its list separator.
    ASettings.ClientIDList = {QStringLiteral("1.001=ABC;x@example.com"), QStringLiteral("1.002=A B;"), QStringLiteral("2.7=\"q\"|;")};
    ASettings.VendorList = {QStringLiteral("ACME=TRUE"), QStringLiteral("ZED=false")};
    ASettings.UseVendorFilters = true;
    ASettings.ScanScheduling = 0;
    ASettings.ScanInterval = 300000;
    ASettings.SleepBegin = vk::EncodeTime(22, 0);
    ASettings.SleepEnd = vk::EncodeTime(5, 30);
    // Includes milliseconds, and is local time: the file holds it as 14:30:15.250 UTC.
    ASettings.LastQuery = vk::EncodeDateTime(2024, 3, 5, 9, 30, 15, 250);
    ASettings.WeeklyTimes[0][0] = vk::EncodeTime(7, 30);
    ASettings.WeeklyTimes[6][5] = vk::EncodeTime(23, 59);
    // Midnight is a real schedule time whose value happens to be zero. It must be stored, unlike
    // an empty slot, which is NoScheduleTime.
    ASettings.WeeklyTimes[3][2] = 0.0;
    ASettings.DbHostName = QStringLiteral("db.local");
    ASettings.DbConnectDelay = 30;
    ASettings.Debug = true;
    ASettings.DebugSmtp = true;
    ASettings.CreateExtendedBatch = true;
    ASettings.UseFtpToUploadFiles = false;
    ASettings.FtpHost = QStringLiteral("ftp.example.com");
    ASettings.FtpUserName = QStringLiteral("user");
    // The equals sign inside the value proves that a line is split at its first '=' and not at a
    // later one.
    ASettings.FtpPassword = QStringLiteral("p=ss word");
    ASettings.FtpDirectory = QStringLiteral("/in");
    ASettings.UseSftp = true;
    ASettings.UseEmailToUploadFiles = true;
    ASettings.SmtpHost = QStringLiteral("mail.example.com");
    ASettings.SmtpUserName = QStringLiteral("mailer");
    ASettings.SmtpPassword = QStringLiteral("smtp-secret");
    ASettings.SmtpUseTls = true;
    ASettings.UploadFromAddr = QStringLiteral("from@example.com");
    ASettings.UploadFromName = QStringLiteral("Store Ops");
    ASettings.UpcPadLength = 12;
    ASettings.NrvFtpUserName = QStringLiteral("support");
    ASettings.NrvFtpPassword = QStringLiteral("support-secret");
    ASettings.RestartOnMissingData = true;
    ASettings.NotifyOnStartup = true;
    ASettings.LastSuccessfulUpload = vk::EncodeDateTime(2024, 3, 4, 18, 0, 0, 5);
}

// Compares field by field, so a failure names the setting. Times are fractions of a day that went
// through text, hence the tolerance: 1e-9 of a day is about 0.09 ms, so an error of a single
// millisecond (about 1.2e-8) still fails.
void ExpectSameSettings(const TConnectorSettings& AActual, const TConnectorSettings& AExpected)
{
    EXPECT_EQ(AActual.ClientIDList, AExpected.ClientIDList);
    EXPECT_EQ(AActual.VendorList, AExpected.VendorList);
    EXPECT_EQ(AActual.UseVendorFilters, AExpected.UseVendorFilters);
    EXPECT_EQ(AActual.ScanScheduling, AExpected.ScanScheduling);
    EXPECT_EQ(AActual.ScanInterval, AExpected.ScanInterval);
    EXPECT_NEAR(AActual.SleepBegin, AExpected.SleepBegin, 1e-9);
    EXPECT_NEAR(AActual.SleepEnd, AExpected.SleepEnd, 1e-9);
    EXPECT_NEAR(AActual.LastQuery, AExpected.LastQuery, 1e-9);
    // The day and slot are added to the message because the expression alone would not tell which
    // of the slots differs.
    for (int d = 0; d < DaysPerWeek; ++d)
        for (int s = 0; s < SlotsPerDay; ++s)
            EXPECT_NEAR(AActual.WeeklyTimes[d][s], AExpected.WeeklyTimes[d][s], 1e-9) << d << "/" << s;
    EXPECT_EQ(AActual.DbHostName, AExpected.DbHostName);
    EXPECT_EQ(AActual.DbConnectDelay, AExpected.DbConnectDelay);
    EXPECT_EQ(AActual.Debug, AExpected.Debug);
    EXPECT_EQ(AActual.DebugSmtp, AExpected.DebugSmtp);
    EXPECT_EQ(AActual.CreateExtendedBatch, AExpected.CreateExtendedBatch);
    EXPECT_EQ(AActual.RunImmediate, AExpected.RunImmediate);
    EXPECT_EQ(AActual.UseFtpToUploadFiles, AExpected.UseFtpToUploadFiles);
    EXPECT_EQ(AActual.FtpHost, AExpected.FtpHost);
    EXPECT_EQ(AActual.FtpUserName, AExpected.FtpUserName);
    EXPECT_EQ(AActual.FtpPassword, AExpected.FtpPassword);
    EXPECT_EQ(AActual.FtpDirectory, AExpected.FtpDirectory);
    EXPECT_EQ(AActual.UseSftp, AExpected.UseSftp);
    EXPECT_EQ(AActual.UseEmailToUploadFiles, AExpected.UseEmailToUploadFiles);
    EXPECT_EQ(AActual.SmtpHost, AExpected.SmtpHost);
    EXPECT_EQ(AActual.SmtpUserName, AExpected.SmtpUserName);
    EXPECT_EQ(AActual.SmtpPassword, AExpected.SmtpPassword);
    EXPECT_EQ(AActual.SmtpUseTls, AExpected.SmtpUseTls);
    EXPECT_EQ(AActual.UploadFromAddr, AExpected.UploadFromAddr);
    EXPECT_EQ(AActual.UploadFromName, AExpected.UploadFromName);
    EXPECT_EQ(AActual.UpcPadLength, AExpected.UpcPadLength);
    EXPECT_EQ(AActual.NrvFtpUserName, AExpected.NrvFtpUserName);
    EXPECT_EQ(AActual.NrvFtpPassword, AExpected.NrvFtpPassword);
    EXPECT_EQ(AActual.RestartOnMissingData, AExpected.RestartOnMissingData);
    EXPECT_EQ(AActual.NotifyOnStartup, AExpected.NotifyOnStartup);
    EXPECT_NEAR(AActual.LastSuccessfulUpload, AExpected.LastSuccessfulUpload, 1e-9);
}

TEST_F(ConfigStore, SaveThenLoadRoundTripsEverySetting)
{
    StartLog();
    // The level belongs to the logger and not to TConnectorSettings, so it is set and checked
    // apart from the settings.
    SetAppLogLevel(4);
    FillNonDefaults(ConnectorSettings);
    const TConnectorSettings saved = ConnectorSettings;
    Store.SaveConfig();

    // Starts as true so that the load has to clear the flag itself.
    bool changed = true;
    EXPECT_TRUE(Store.LoadConfig(changed));
    EXPECT_FALSE(changed);  // same values as in memory
    ExpectSameSettings(ConnectorSettings, saved);
    EXPECT_TRUE(Store.LoadConfig(changed));  // the unchanged file is read again

    // Makes memory differ from the file in both places, settings and log level. The next load must
    // then report a change and bring both back.
    Store.ResetConnectorSettings();
    SetAppLogLevel(1);
    EXPECT_TRUE(Store.LoadConfig(changed));
    EXPECT_TRUE(changed);
    ExpectSameSettings(ConnectorSettings, saved);
    EXPECT_EQ(GetAppLogLevel(), 4);
}

TEST_F(ConfigStore, FileIsScrambledInFileOrderWithoutEmptyValues)
{
    FillNonDefaults(ConnectorSettings);
    // A cleared text setting stands for the values that must leave no line in the file.
    ConnectorSettings.FtpDirectory.clear();
    Store.SaveConfig();
    const QByteArray raw = ReadBytes(ConfigPath());
    // Readable key names in the raw bytes would mean that the content was written unscrambled.
    EXPECT_FALSE(raw.contains("ftphost="));
    EXPECT_FALSE(raw.contains("clientids"));
    const QString plain = PlainFile();
    EXPECT_TRUE(raw.startsWith(HandScrambled("clientids=1.001=ABC;x@example.com|")));
    EXPECT_TRUE(plain.endsWith(QStringLiteral("\r\n")));
    EXPECT_FALSE(plain.contains(QStringLiteral("ftpdirectory")));
    EXPECT_FALSE(plain.contains(QStringLiteral("mondaytime1")));  // an empty slot has no line
    // The list rule in full: an entry with a space, quote or separator is wrapped in quotes, and
    // quotes inside it are doubled. So 2.7="q"|; becomes "2.7=""q""|;" while the first entry stays
    // bare.
    EXPECT_TRUE(plain.startsWith(QStringLiteral("clientids=1.001=ABC;x@example.com|\"1.002=A B;\"|\"2.7=\"\"q\"\"|;\"\r\n")))
        << plain.toStdString();
    EXPECT_TRUE(plain.contains(QStringLiteral("\r\nsundaytime1=07:30 AM\r\n")));
    // The counterpart of the missing mondaytime1: the value 0.0 is written as midnight, so a test
    // for zero can't stand in for a test for an empty slot.
    EXPECT_TRUE(plain.contains(QStringLiteral("\r\nwednesdaytime3=12:00 AM\r\n")));
    EXPECT_TRUE(plain.contains(QStringLiteral("\r\nlastquery=2024-03-05 14:30:15.250\r\n")));
    EXPECT_TRUE(plain.contains(QStringLiteral("\r\nloglevel=-1\r\n")));  // no logger in this program
    // Booleans have two written forms, the word here and the digit in the next check. The form
    // belongs to the key, so the two are not interchangeable in a file compared byte by byte.
    EXPECT_TRUE(plain.contains(QStringLiteral("\r\nusesftp=True\r\n")));
    EXPECT_TRUE(plain.contains(QStringLiteral("\r\ndebug=1\r\n")));
    // Takes the text before the first '=' of each line, in file order. Values may hold further
    // equals signs, as clientids does.
    const QStringList keys = [&] {
        QStringList k;
        for (const QString& line : plain.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            k << line.left(line.indexOf(QLatin1Char('=')));
        return k;
    }();
    // Walking the table and keeping the keys found in the file gives the expected order. A key
    // written twice would also fail, as it enters this list once.
    QStringList ordered;
    for (const TConfigKey& key : ConfigKeys())
        if (keys.contains(key.Key))
            ordered << key.Key;
    EXPECT_EQ(keys, ordered);
    EXPECT_EQ(keys.last(), QStringLiteral("lastsuccessfulupload"));
}

// Every key of the table, set to a value other than its default, comes back
// from the file; the file is exactly the lines written by hand below.
TEST_F(ConfigStore, EveryKeyOfTheTableRoundTripsInTheFixedFormat)
{
    QStringList expected;
    // A running number makes the values differ from key to key, so two keys of the same form that
    // were swapped would be noticed.
    int n = 0;
    for (const TConfigKey& key : ConfigKeys()) {
        ++n;
        QString text;
        // Each text has to be in exactly the form the program itself writes, because the saved
        // file is compared with it byte for byte at the end.
        switch (key.Form) {
        case TValueForm::Decimal:
            text = QString::number(n);
            break;
        case TValueForm::Digit:
            // Flips the default, so that a key that was ignored on load can't pass by accident.
            text = key.DefaultText == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1");
            break;
        case TValueForm::Word:
            text = QStringLiteral("True");
            break;
        case TValueForm::AsIs:
            // The last character lies above ASCII and checks that it is stored as the single byte
            // 0xE9.
            text = QStringLiteral("v%1 \xE9").arg(n);
            break;
        case TValueForm::ScheduleTime:
            // n % 12 + 1 stays within 1 to 12, as a 12-hour clock needs. For n = 13 the text is
            // "02:13 PM".
            text = QStringLiteral("%1:%2 PM").arg(n % 12 + 1, 2, 10, QLatin1Char('0')).arg(n % 60, 2, 10, QLatin1Char('0'));
            break;
        case TValueForm::UtcText:
            // n % 28 + 1 stays within 1 to 28, so the date is valid for any n.
            text = QStringLiteral("2024-03-%1 14:30:15.250").arg(n % 28 + 1, 2, 10, QLatin1Char('0'));
            break;
        case TValueForm::ListText:
            // Both marks take n, giving 1.1=ABC;x|"1.2=A B;" for the first key. The second entry
            // is quoted because of its space; bare, it would be read as two entries.
            text = QStringLiteral("%1.1=ABC;x|\"%1.2=A B;\"").arg(n);
            break;
        }
        expected << key.Key + QLatin1Char('=') + text;
    }
    const QString file = expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    StartLog();  // "loglevel" is the logger's
    WritePlain(file);
    ASSERT_TRUE(Load());
    // The index is the distance of the key from the start of the table. This works only because
    // the loop variable is a reference into that contiguous table; a copy would give a meaningless
    // index.
    for (const TConfigKey& key : ConfigKeys())
        EXPECT_EQ(key.Key + QLatin1Char('=') + ConfigValueText(key, ConnectorSettings), expected[int(&key - ConfigKeys().data())]);
    Store.SaveConfig();
    // Equality of the whole file also proves the order of the keys, the line ends and that no line
    // was added.
    EXPECT_EQ(ReadBytes(ConfigPath()), HandScrambled(file.toLatin1()));
}

// Saving untouched settings and loading them again is not neutral: SleepEnd reads back as 0.0 and
// the load reports a change. Code that acts on the changed flag must expect this even when nobody
// edited anything.
TEST_F(ConfigStore, InitialSleepEndComesBackAsMidnightAndChangesTheSchedule)
{
    Store.SaveConfig();
    bool changed = false;
    EXPECT_TRUE(Store.LoadConfig(changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(ConnectorSettings.SleepEnd, 0.0);
}

TEST_F(ConfigStore, MissingAndOddValuesTakeTheirDefaults)
{
    // These two are set before the load to tell keys that keep their value in memory from keys
    // that fall back to a fixed default: upcpadlength=abc leaves 9, while scaninterval=ten gives
    // 600000.
    ConnectorSettings.UpcPadLength = 9;
    ConnectorSettings.WeeklyTimes[1][0] = vk::EncodeTime(8, 0);
    // The same odd text can mean different things for different keys. "01" is false for debugsmtp
    // but true for smtpusetls, and "true" is false for debug but true for usesftp even with spaces
    // around it.
    WritePlain(QStringLiteral("debug=true\r\ndebugsmtp=01\r\ncreateextendedbatch=1\r\nusesftp= TRUE \r\n"
                              "upcpadlength=abc\r\nscaninterval=ten\r\nsmtpusetls=01\r\nlastsuccessfulupload=garbage\r\n"
                              "vendors=ACME\r\nCLIENTIDS=1.001=ABC;X|1.002=ABC;\r\nftphost=first\r\nftphost=second\r\n"
                              "restartonmissingdata=-1\r\nnotifyonstartup=no\r\nno equals sign\r\nunknownkey=1\r\n"));
    ASSERT_TRUE(Load());
    // A reference and not a copy, so the checks after the second load below see the new values.
    const TConnectorSettings& s = ConnectorSettings;
    EXPECT_FALSE(s.Debug);
    EXPECT_FALSE(s.DebugSmtp);
    EXPECT_TRUE(s.CreateExtendedBatch);
    EXPECT_TRUE(s.UseSftp);
    EXPECT_EQ(s.UpcPadLength, 9);
    EXPECT_EQ(s.ScanInterval, 600000);
    EXPECT_TRUE(s.SmtpUseTls);
    // An unreadable upload time becomes one day before now, with a minute (1/1440 of a day) of
    // tolerance for the clock moving on. The absent lastquery becomes 0.0 instead.
    EXPECT_NEAR(s.LastSuccessfulUpload, vk::Now() - 1.0, 1.0 / 1440);
    EXPECT_EQ(s.LastQuery, 0.0);
    // A list value without any equals sign yields no entries.
    EXPECT_TRUE(s.VendorList.isEmpty());
    // The key was written in capitals, so key names are matched without regard to case.
    EXPECT_EQ(s.ClientIDList, (QStringList{QStringLiteral("1.001=ABC;X"), QStringLiteral("1.002=ABC;")}));
    // Of two lines with the same key, the first one counts.
    EXPECT_EQ(s.FtpHost, QStringLiteral("first"));
    EXPECT_TRUE(s.RestartOnMissingData);
    EXPECT_FALSE(s.NotifyOnStartup);
    EXPECT_TRUE(s.UseFtpToUploadFiles);      // absent reads as true
    EXPECT_FALSE(s.UseEmailToUploadFiles);   // absent reads as false
    EXPECT_EQ(s.WeeklyTimes[1][0], vk::EncodeTime(8, 0));  // a missing time keeps its value
    EXPECT_EQ(s.FtpUserName, DefaultUploadAccount());
    EXPECT_EQ(s.FtpPassword, DefaultUploadPassword());
    EXPECT_EQ(s.NrvFtpUserName, QStringLiteral("nrvsupport"));
    EXPECT_EQ(s.NrvFtpPassword, QStringLiteral("vbn%8Kute"));

    Store.SaveConfig();  // unknown keys and odd lines vanish
    EXPECT_FALSE(PlainFile().contains(QStringLiteral("unknownkey")));
    EXPECT_FALSE(PlainFile().contains(QStringLiteral("no equals")));

    // An explicit 0 has to win over the default of true that an absent useftptouploadfiles gets.
    WritePlain(QStringLiteral("useftptouploadfiles=0\r\nuseemailtouploadfiles=0\r\n"));
    ASSERT_TRUE(Load());
    EXPECT_FALSE(s.UseFtpToUploadFiles);
    EXPECT_FALSE(s.UseEmailToUploadFiles);
}

TEST_F(ConfigStore, BuiltInPasswordDefaultsComeFromTheRegistryLayer)
{
    // Has to come before the load, which is where a missing password takes its default.
    SetProductSetting(QStringLiteral("SupportFtpPassword"), QStringLiteral("rotated"));
    WritePlain(QStringLiteral("debug=1\r\n"));
    ASSERT_TRUE(Load());
    EXPECT_EQ(ConnectorSettings.NrvFtpPassword, QStringLiteral("rotated"));
}

// A default is no stored secret: a save leaves it out of the file, so a later
// change of the default applies.
TEST_F(ConfigStore, BuiltInDefaultsStayOutOfTheFile)
{
    // Both built-in passwords get known values, so the later ones can be told apart from them.
    SetProductSetting(QStringLiteral("DefaultUploadPassword"), QStringLiteral("first"));
    SetProductSetting(QStringLiteral("SupportFtpPassword"), QStringLiteral("support-first"));
    WritePlain(QStringLiteral("debug=1\r\n"));
    ASSERT_TRUE(Load());
    EXPECT_EQ(ConnectorSettings.FtpPassword, QStringLiteral("first"));
    // One setting of the user's own proves that the save did write, so the missing keys below are
    // not due to an empty file.
    ConnectorSettings.FtpHost = QStringLiteral("ftp.example.com");
    Store.SaveConfig();
    const QString text = QString::fromLatin1(ScrambleConfigBytes(ReadBytes(ConfigPath())));
    EXPECT_TRUE(text.contains(QStringLiteral("ftphost=ftp.example.com\r\n")));
    // User names are left out as well as passwords, for both accounts, as long as they equal their
    // defaults.
    for (const char* key : {"ftppassword=", "ftpusername=", "nrvftppassword=", "nrvftpusername="})
        EXPECT_FALSE(text.contains(QLatin1String(key))) << key;
    SetProductSetting(QStringLiteral("DefaultUploadPassword"), QStringLiteral("second"));
    SetProductSetting(QStringLiteral("SupportFtpPassword"), QStringLiteral("support-second"));
    // Removes "first" from memory, so that "second" can come only from the changed default.
    Store.ResetConnectorSettings();
    ASSERT_TRUE(Load());
    EXPECT_EQ(ConnectorSettings.FtpPassword, QStringLiteral("second"));
    EXPECT_EQ(ConnectorSettings.NrvFtpPassword, QStringLiteral("support-second"));
    // A value of the administrator's own is stored.
    ConnectorSettings.FtpPassword = QStringLiteral("own");
    Store.SaveConfig();
    EXPECT_TRUE(QString::fromLatin1(ScrambleConfigBytes(ReadBytes(ConfigPath()))).contains(QStringLiteral("ftppassword=own\r\n")));
}

// The sources are checked from weakest to strongest. Earlier values stay in place, so each step
// proves that the new source overrides the ones before it.
TEST_F(ConfigStore, SupportClientIdComesFromRegistryThenMappingThenComputer)
{
    EXPECT_EQ(SupportClientID(ConnectorSettings), vk::platform::ComputerName());
    // The first entry has nothing between '=' and ';', so its client ID is empty and it is passed
    // over. The second entry supplies ABC.
    ConnectorSettings.ClientIDList = {QStringLiteral("1.001=;x@example.com"), QStringLiteral("1.002=ABC;")};
    EXPECT_EQ(SupportClientID(ConnectorSettings), QStringLiteral("ABC"));
    SetProductSetting(QStringLiteral("SupportClientID"), QStringLiteral("ACME-RETAIL"));
    EXPECT_EQ(SupportClientID(ConnectorSettings), QStringLiteral("ACME-RETAIL"));
}

TEST_F(ConfigStore, ConfigLogMasksPasswords)
{
    FillNonDefaults(ConnectorSettings);
    Store.SaveConfig();
    ASSERT_TRUE(Load());
    EXPECT_TRUE(Store.ConfigLog().contains(QStringLiteral("ftphost=ftp.example.com")));
    EXPECT_TRUE(Store.ConfigLog().contains(QStringLiteral("ftppassword=********")));
    EXPECT_TRUE(Store.ConfigLog().contains(QStringLiteral("smtppassword=********")));
    EXPECT_TRUE(Store.ConfigLog().contains(QStringLiteral("nrvftppassword=********")));
    // Covers the SMTP and support passwords, which both contain this word; the next check covers
    // the FTP password.
    EXPECT_FALSE(Store.ConfigLog().contains(QStringLiteral("secret")));
    EXPECT_FALSE(Store.ConfigLog().contains(QStringLiteral("p=ss")));
    // A control byte in a value must not break the lines of the log it goes to.
    WritePlain(QString::fromLatin1("clientids=1.1=A\0B;\r\nuploadfromname=x\x1b[2Jy\r\n", 43));
    ASSERT_TRUE(Load());
    // Control characters appear as \x and two hex digits, so the NUL becomes \x00 and the escape
    // character \x1b. The text above was passed with its length of 43, as it would otherwise have
    // ended at the NUL.
    EXPECT_TRUE(Store.ConfigLog().contains(QStringLiteral("clientids=1.1=A\\x00B;\r\nuploadfromname=x\\x1b[2Jy"))) << Store.ConfigLog().toStdString();
}

TEST_F(ConfigStore, DamagedFilesNeverCrashAndReportClearly)
{
    StartLog();
    struct Case {
        const char* Name;
        QByteArray Content;
        bool Result;
    };
    FillNonDefaults(ConnectorSettings);
    Store.SaveConfig();
    const QByteArray good = ReadBytes(ConfigPath());
    // The bytes come from a formula and not from a random source, so a failure can be repeated.
    // They run from 0 to 250, beginning with 13 and 151, and thus include NUL and line break
    // bytes.
    QByteArray random(4096, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) % 251);
    // A load fails for empty content but succeeds for damaged content, in which case unusable
    // settings fall back. A true result therefore doesn't mean that the file was sound; the log
    // tells about that.
    const Case cases[] = {
        {"empty", QByteArray(), false},
        {"truncated", good.left(good.size() / 2), true},
        {"not scrambled", "clientids=1.001=ABC;\r\nftphost=plain\r\n", true},
        {"foreign bytes", random, true},
        {"only line breaks", ScrambleConfigBytes("\r\n\n\r"), true},
    };
    for (const Case& c : cases) {
        WriteBytes(ConfigPath(), c.Content);
        EXPECT_EQ(Load(), c.Result) << c.Name;
    }
    // An unscrambled file decodes to no known keys: defaults apply.
    WriteBytes(ConfigPath(), "clientids=1.001=ABC;\r\nftphost=plain\r\n");
    ASSERT_TRUE(Load());
    EXPECT_TRUE(ConnectorSettings.ClientIDList.isEmpty());
    EXPECT_EQ(ConnectorSettings.FtpHost, DefaultUploadHost());

    // A configuration path that cannot be read as a file.
    QFile::remove(ConfigPath());
    // A directory of the same name exists but can't be opened as a file, which takes the path of
    // the open error and not that of the missing file. The file has to be removed first, or mkdir
    // would fail.
    ASSERT_TRUE(QDir().mkdir(ConfigPath()));
    EXPECT_FALSE(Load());
    QDir().rmdir(ConfigPath());
    EXPECT_FALSE(Load());  // missing

    // The log is read once, after all the cases, so these checks prove that each message appeared
    // but not in which order or how often.
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("| Config file empty\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("| Config empty, skipping parse\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("EConfigError in LoadConfig while opening configuration file: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("| Config file not found\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("is damaged (it holds no known setting); a copy was kept as")));
    EXPECT_TRUE(log.contains(QStringLiteral("is damaged (its last line is cut short and is not used); a copy was kept as")));
}

// A control byte would split a client ID ("A\0BC" into "A" and "BC"): the
// entry holding it is not used, and the file counts as damaged.
TEST_F(ConfigStore, AControlByteInAListDropsItsEntryAndMarksTheFileDamaged)
{
    StartLog();
    struct Case {
        const char* name;
        QByteArray list;
        QStringList loaded;
        const char* damage;  // nullptr: the file is sound
    };
    // The first value gives its length because it holds a NUL, which would otherwise end it.
    // Quotes decide the outcome: a control character inside a quoted entry is data and is kept,
    // while in a bare entry it drops that entry and leaves its neighbours. Spaces around a
    // separator are no damage.
    const Case cases[] = {
        {"NUL in a client ID", QByteArray("1.1=A\0BC;|1.2=DEF;", 18), {"1.2=DEF;"},
         "the setting \"clientids\" holds a control character in the entry \"1.1=A\\x00BC;\", which is not used"},
        {"tab and DEL", "1.1=A\tB;|1.2=C\x7F;|1.3=OK;", {"1.3=OK;"}, "in the entries \"1.1=A\\x09B;\", \"1.2=C\\x7f;\", which are not used"},
        {"quoted, as the programs write it", "\"1.1=A\x01B;\"|1.2=DEF;", {"1.1=A\x01B;", "1.2=DEF;"}, nullptr},
        {"spaces between entries", "1.1=ABC; | 1.2=DEF;", {"1.1=ABC;", "1.2=DEF;"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The valid ftphost line gives the file a second known setting, so the damage reported can
        // come only from the list.
        WriteBytes(ConfigPath(), ScrambleConfigBytes("clientids=" + c.list + "\r\nftphost=h\r\n"));
        // Clears the list of the case before, which could otherwise be mistaken for a loaded one.
        Store.ResetConnectorSettings();
        ASSERT_TRUE(Load());
        EXPECT_EQ(ConnectorSettings.ClientIDList, c.loaded);
        // Meaningful for the sound cases, where the damage text must be empty. For the others both
        // sides are the same text, and the check below looks at its content.
        EXPECT_EQ(Store.LastConfigDamage(), c.damage ? Store.LastConfigDamage() : QString());
        if (c.damage) {
            EXPECT_TRUE(Store.LastConfigDamage().contains(QLatin1String(c.damage))) << Store.LastConfigDamage().toStdString();
        }
    }
    // Two of the four cases are damaged, so two error lines and two kept copies are expected. A
    // sound file must add neither.
    const QStringList errors = Log().split(QStringLiteral("\r\n")).filter(QStringLiteral(" ERROR "));
    ASSERT_EQ(errors.size(), 2) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("is damaged (the setting \"clientids\" holds a control character")));
    EXPECT_EQ(QDir(FProgramDir).entryList({QStringLiteral("KestrelRPro9.cfg.damaged-*")}, QDir::Files).size(), 2);
}

TEST_F(ConfigStore, ADamagedFileIsCopiedOnceBeforeASaveReplacesIt)
{
    StartLog();
    FillNonDefaults(ConnectorSettings);
    Store.SaveConfig();
    const QByteArray good = ReadBytes(ConfigPath());
    // Half of a valid file: its first lines are still good, so the load succeeds, yet the file
    // counts as damaged.
    const QByteArray cut = good.left(good.size() / 2);
    WriteBytes(ConfigPath(), cut);
    EXPECT_TRUE(Load());
    EXPECT_TRUE(Load());  // read again (the service does every 5 seconds): no second copy
    Store.SaveConfig();
    const QStringList copies = QDir(FProgramDir).entryList({QStringLiteral("KestrelRPro9.cfg.damaged-*")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    // The save has replaced the original by now, so this copy is the one place where the damaged
    // content still exists. It must match byte for byte.
    EXPECT_EQ(ReadBytes(FProgramDir + copies[0]), cut);
    const QString log = Log();
    // Two loads of the same damaged content give one error line, just as they give one copy;
    // repeated reading must not flood the log.
    EXPECT_EQ(log.count(QStringLiteral(" ERROR   |LoadConfig")), 1);
    EXPECT_TRUE(log.contains(copies[0]));
}

TEST_F(ConfigStore, AHandMadeFileIsReadAndItsBytesSurviveASave)
{
    // Latin-1 bytes as an older release wrote them on Windows.
    WriteBytes(ConfigPath(), HandScrambled("ftphost=ftp.example.com\r\nuploadfromname=Caf\xE9 \xA7\r\nclientids=1.1=ABC;\r\n"));
    ASSERT_TRUE(Load());
    EXPECT_EQ(ConnectorSettings.FtpHost, QStringLiteral("ftp.example.com"));
    // Each byte above ASCII becomes the character with the same number, 0xE9 to U+00E9. Decoding
    // as UTF-8 would break here.
    EXPECT_EQ(ConnectorSettings.UploadFromName, QStringLiteral("Caf\u00e9 \u00a7"));
    EXPECT_EQ(ConnectorSettings.ClientIDList, QStringList{QStringLiteral("1.1=ABC;")});
    Store.SaveConfig();
    const QByteArray plain = HandScrambled(ReadBytes(ConfigPath()));
    // clientids was the last line of the hand-made file and is the first after the save: lines
    // move into table order while their values are preserved.
    EXPECT_TRUE(plain.startsWith("clientids=1.1=ABC;\r\n")) << plain.toStdString();
    EXPECT_TRUE(plain.contains("\r\nuploadfromname=Caf\xE9 \xA7\r\n")) << plain.toStdString();
    EXPECT_TRUE(plain.contains("\r\nftphost=ftp.example.com\r\n"));
    EXPECT_TRUE(plain.endsWith("\r\n"));
}

TEST_F(ConfigStore, TheServiceAndTheAdministratorKeepEachOthersKeys)
{
    FillNonDefaults(ConnectorSettings);
    Store.SaveConfig();
    // Each program holds a store of its own, loaded from the file.
    TConfigStore service;
    TConfigStore administrator;
    ASSERT_TRUE(service.LoadConfig());
    ASSERT_TRUE(administrator.LoadConfig());

    // The administrator saves while the service runs.
    TConnectorSettings& window = administrator.Settings();
    window.UpcPadLength = 5;
    // Emptying a slot means that its line must disappear from the file. A merge that merely adds
    // or overwrites lines would leave the old 07:30 AM behind.
    window.WeeklyTimes[0][0] = NoScheduleTime;
    window.RunImmediate = true;
    window.LastSuccessfulUpload = vk::EncodeDateTime(2020, 1, 1);  // stale in the window
    administrator.SaveAdministratorConfig();

    // The service then records its upload from its own, older settings.
    const vk::TDateTime uploaded = vk::EncodeDateTime(2024, 3, 6, 10, 0, 0);
    service.Settings().LastSuccessfulUpload = uploaded;
    // Writes just the named keys into what the file holds now. The service's memory still has
    // UpcPadLength 12, and a full save from it would undo the administrator's 5.
    service.SaveConfigKeys({QStringLiteral("lastquery"), QStringLiteral("lastsuccessfulupload")});

    // A third store shows what is on disk, free of anything the other two hold in memory.
    TConfigStore reader;
    ASSERT_TRUE(reader.LoadConfig());
    const TConnectorSettings& file = reader.Settings();
    EXPECT_EQ(file.UpcPadLength, 5);
    EXPECT_EQ(file.WeeklyTimes[0][0], NoScheduleTime);
    EXPECT_TRUE(file.RunImmediate);
    // Looser than the other comparisons, but 1e-8 of a day is still under a millisecond.
    EXPECT_NEAR(file.LastSuccessfulUpload, uploaded, 1e-8);
    EXPECT_NEAR(file.LastQuery, service.Settings().LastQuery, 1e-8);
    EXPECT_EQ(file.FtpPassword, service.Settings().FtpPassword);
    EXPECT_NE(service.Settings().UpcPadLength, 5);  // the stores share nothing

    // An administrator's save that asks for no run leaves a pending request alone.
    window.RunImmediate = false;
    administrator.SaveAdministratorConfig();
    // A new store again, as the reader above loaded the file before this save.
    TConfigStore again;
    ASSERT_TRUE(again.LoadConfig());
    EXPECT_TRUE(again.Settings().RunImmediate);
}

TEST_F(ConfigStore, SavesOfSeveralProgramsAtOnceLoseNothing)
{
    // Gives the programs a common file to start from, so each has to merge its key into existing
    // content.
    Store.SaveConfig();
    // The program is copied into the test's directory so that it works on the configuration file
    // there.
    const QString exe = FProgramDir + QStringLiteral("KestrelRPro9Configurator");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTREL_CONFIGURATOR_EXE), exe));
    // Every program sets a different key, so no save has a reason to replace another's value. A
    // missing one means that two programs read the same old file and the later save overwrote the
    // earlier.
    const QStringList assignments = {QStringLiteral("ftpdirectory=/a"), QStringLiteral("uploadfromname=b"),
                                     QStringLiteral("smtphost=c"),      QStringLiteral("dbhostname=d"),
                                     QStringLiteral("smtpusername=e"),  QStringLiteral("nrvftpusername=f")};
    // QProcess can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QProcess>> programs;
    // All the programs are started before the first wait; waiting inside this loop would run them
    // one after another and test nothing.
    for (const QString& assignment : assignments) {
        programs.push_back(std::make_unique<QProcess>());
        programs.back()->start(exe, {QStringLiteral("-set=") + assignment});
    }
    for (auto& program : programs) {
        ASSERT_TRUE(program->waitForFinished(60000));
        EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
    }
    const QString plain = PlainFile();
    // The line breaks on both sides demand a complete line, so a value that was cut or run
    // together with another doesn't count.
    for (const QString& assignment : assignments)
        EXPECT_TRUE(plain.contains(QStringLiteral("\r\n") + assignment + QStringLiteral("\r\n"))) << assignment.toStdString();
}

TEST_F(ConfigStore, AFullDiskLeavesTheFileByteForByte)
{
    const QString dir = FProgramDir + QStringLiteral("tiny/");
    // Mounting needs rights that a test run may not have, hence the skip below.
    TTinyDisk disk(dir, 8);
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small file system was refused";
    StartLog();  // the log stays in the test's own directory
    // From here the store works on the small disk, until the directory is set back near the end.
    vk::SetProgramDir(dir);
    ConnectorSettings.FtpHost = QStringLiteral("kept.example.com");
    // This save has to succeed, as its content is what the failed save must leave intact.
    Store.SaveConfig();
    const QByteArray before = ReadBytes(dir + QStringLiteral("KestrelRPro9.cfg"));
    ASSERT_FALSE(before.isEmpty());
    disk.Fill(4096);  // room for the lock file, none for the new content
    FillNonDefaults(ConnectorSettings);
    // Adds an entry of about 3,000 characters, so the new content needs clearly more room than the
    // old.
    ConnectorSettings.ClientIDList << QString(3000, QLatin1Char('x')) + QStringLiteral("=Y;");
    // Caught by hand and not with EXPECT_THROW because the message is checked too: it must give
    // the system's reason and tell the user that the old file still holds.
    try {
        Store.SaveConfig();
        ADD_FAILURE() << "no exception";
    } catch (const EConfigError& e) {
        EXPECT_TRUE(vk::ExceptionMessage(e).contains(QStringLiteral("No space left on device"))) << vk::ExceptionMessage(e).toStdString();
        EXPECT_TRUE(vk::ExceptionMessage(e).endsWith(QStringLiteral("; the previous configuration file is unchanged")));
    }
    EXPECT_EQ(ReadBytes(dir + QStringLiteral("KestrelRPro9.cfg")), before);
    // New content passes through a file ending in .saving, and a failed save must not leave it
    // behind. Hidden files are listed too, so a leading dot wouldn't conceal one.
    EXPECT_EQ(QDir(dir).entryList({QStringLiteral("*.saving")}, QDir::Files | QDir::Hidden).size(), 0);
    vk::SetProgramDir(FProgramDir);
    // The caller tells it (the run, the window's handler, -set): the store logs no line of its own.
    EXPECT_FALSE(Log().contains(QStringLiteral(" ERROR   |SaveConfig")));
}

// Here the save fails because its directory doesn't exist, and not for lack of space. The program
// directory is set back before the comparison, as later steps depend on it.
TEST_F(ConfigStore, FailedSaveRaisesAndLeavesTheFileAsItWas)
{
    FillNonDefaults(ConnectorSettings);
    Store.SaveConfig();
    const QByteArray before = ReadBytes(ConfigPath());
    vk::SetProgramDir(FProgramDir + QStringLiteral("missing/"));
    EXPECT_THROW(Store.SaveConfig(), EConfigError);
    vk::SetProgramDir(FProgramDir);
    EXPECT_EQ(ReadBytes(ConfigPath()), before);
}

#ifdef __linux__
// The file holds every password. A new one is its owner's only, whatever the
// file-creation mask; once the installation has opened it to the service
// account's group (mode 0640, another owner), the saves of the service and of
// the administrator keep that.
TEST_F(ConfigStore, ASaveKeepsMode0640AndTheOwnerOfTheFile)
{
    // umask returns the mask it replaces, and the destructor puts that back even if an ASSERT
    // leaves the test early. With a mask of 0 nothing is taken from the mode, so the 0600 below
    // has to come from the store itself.
    struct TMaskZero {
        mode_t Saved = ::umask(0);
        ~TMaskZero() { ::umask(Saved); }
    } const maskZero;
    // Reads the state afresh on every call, since a save may put a new file in place of the old.
    // The word struct is needed because stat is also the name of the function.
    const auto statOf = [this] {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(ConfigPath()).constData(), &st), 0);
        return st;
    };
    Store.SaveConfig();
    // The mask 07777 removes the file type and keeps the permission and special bits: 0100600
    // becomes 0600.
    EXPECT_EQ(statOf().st_mode & 07777, 0600u);

    // Only root may give the file to another account.
    const bool root = ::geteuid() == 0;
    // Without root the account's own IDs are used, so chown succeeds without changing the owner.
    // The mode is still tested fully then, the ownership less strictly.
    const uid_t owner = root ? 4242 : ::geteuid();
    const gid_t group = root ? 4343 : ::getegid();
    ASSERT_EQ(::chown(QFile::encodeName(ConfigPath()).constData(), owner, group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(ConfigPath()).constData(), 0640), 0);
    // Each save changes what is its own: the administrator the upload host, the
    // service the time of its last scan.
    struct {
        const char* Name;
        std::function<void()> Save;
        std::function<void()> Check;
    } const saves[] = {
        {"the administrator's save", [this] { Store.SaveAdministratorConfig(); },
         [this] { EXPECT_EQ(ConnectorSettings.FtpHost, QStringLiteral("host1.example.com")); }},
        {"the service's save", [this] { Store.SaveConfigKeys(ServiceOwnedKeys()); },
         [this] {
             // The second round put host2 into memory, but the service doesn't own that key. The
             // load must therefore bring back host1 from the administrator's save.
             EXPECT_EQ(ConnectorSettings.FtpHost, QStringLiteral("host1.example.com"));
             // The second round sets 45000.5 + 2, and this time the key is the service's own, so
             // the new value is in the file.
             EXPECT_NEAR(ConnectorSettings.LastQuery, 45002.5, 1e-6);
         }},
    };
    int round = 0;
    for (const auto& c : saves) {
        SCOPED_TRACE(c.Name);
        ++round;
        // Both values change in every round, whichever program saves, so that a key written
        // without being owned shows up in the check.
        ConnectorSettings.FtpHost = QStringLiteral("host%1.example.com").arg(round);
        ConnectorSettings.LastQuery = 45000.5 + round;
        c.Save();
        const struct stat after = statOf();
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_EQ(after.st_uid, owner);
        EXPECT_EQ(after.st_gid, group);
        // Replaces the values just set in memory with those of the file, which are the ones Check
        // looks at.
        ASSERT_TRUE(Load());
        c.Check();
    }
}
#endif

TEST_F(ConfigStore, InitReportsVersionsAndRenamesLegacyFiles)
{
    // The contents are mere markers that tell which of the two files was taken.
    WriteBytes(FProgramDir + QStringLiteral("KestrelV9.cfg"), "v9");
    WriteBytes(FProgramDir + QStringLiteral("KestrelConnector.cfg"), "connector");
    Init(QStringLiteral("UnitTest"));
    // With both legacy files present KestrelConnector.cfg wins, and the other stays where it is.
    EXPECT_EQ(ReadBytes(ConfigPath()), QByteArray("connector"));
    EXPECT_TRUE(QFile::exists(FProgramDir + QStringLiteral("KestrelV9.cfg")));
    EXPECT_EQ(ConnectorSettings.WeeklyTimes[3][4], NoScheduleTime);
    const QString log = Log();
    // The test's directory holds no service program, so its version can't be read; Init has to log
    // that and carry on.
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to acquire the version number for \"%1KestrelRPro9Service\": ").arg(FProgramDir)));
    // The method name is padded to a column of 50 characters: 4 for "Init" and 46 spaces.
    EXPECT_TRUE(log.contains(QStringLiteral("|Init") + QString(46, QLatin1Char(' ')) + QStringLiteral("| ExeDir: ") + FProgramDir));
    EXPECT_TRUE(log.contains(QStringLiteral("| LogDir: ") + FProgramDir + QStringLiteral("logs/")));

    // Next to the real programs, both versions are reported.
    const QString binDir = QFileInfo(QStringLiteral(KESTREL_SERVICE_EXE)).absolutePath() + QLatin1Char('/');
    vk::SetProgramDir(binDir);
    // Keeps the log in the test's directory while the programs are looked up in the build's.
    vk::SetLogDir(FProgramDir + QStringLiteral("logs/"));
    Init(QStringLiteral("UnitTest"));
    const QString log2 = Log();
    EXPECT_TRUE(log2.contains(QStringLiteral("KestrelRPro9Service (%1KestrelRPro9Service): %2").arg(binDir, QStringLiteral(KESTREL_FILE_VERSION_TEXT))));
    EXPECT_TRUE(log2.contains(QStringLiteral("KestrelRPro9Configurator (%1KestrelRPro9Configurator): %2").arg(binDir, QStringLiteral(KESTREL_FILE_VERSION_TEXT))));

    // The V9 file is taken when it is the only legacy file.
    vk::SetProgramDir(FProgramDir);
    // Removes the file that the first Init produced, so that the V9 file can take its name.
    QFile::remove(ConfigPath());
    Init(QStringLiteral("UnitTest"));
    EXPECT_EQ(ReadBytes(ConfigPath()), QByteArray("v9"));
}

// ----- value forms ----------------------------------------------------------------------

TEST(ConfigForms, ListDecoding)
{
    struct Case {
        QString Value;
        QStringList Entries;
    };
    // Outside quotes a blank separates entries just as '|' does, so 1.001=AB C; splits in two.
    // Neighbouring or trailing '|' signs yield empty entries, a value without any '=' yields no
    // list, and a missing closing quote lets the entry run to the end.
    const Case cases[] = {
        {QStringLiteral("1.001=ABC;X|1.002=ABC;"), {QStringLiteral("1.001=ABC;X"), QStringLiteral("1.002=ABC;")}},
        {QStringLiteral("1.001=AB C;"), {QStringLiteral("1.001=AB"), QStringLiteral("C;")}},
        {QStringLiteral("\"1.001=AB C;\"|x=1"), {QStringLiteral("1.001=AB C;"), QStringLiteral("x=1")}},
        {QStringLiteral("\"a=\"\"q\"\"\""), {QStringLiteral("a=\"q\"")}},
        {QStringLiteral("a=1|"), {QStringLiteral("a=1"), QString()}},
        {QStringLiteral("  a=1 |  b=2  "), {QStringLiteral("a=1"), QStringLiteral("b=2")}},
        {QStringLiteral("a=1||b=2"), {QStringLiteral("a=1"), QString(), QStringLiteral("b=2")}},
        {QStringLiteral("ACME"), {}},
        {QString(), {}},
        {QStringLiteral("\"a=unterminated"), {QStringLiteral("a=unterminated")}},
        // A NUL or other control byte separates entries like a blank; it once stalled the reader.
        {QString::fromLatin1("1.1=A\0B;", 8), {QStringLiteral("1.1=A"), QStringLiteral("B;")}},
        {QString::fromLatin1("\0\1a=1|\2", 7), {QStringLiteral("a=1")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeList(c.Value), c.Entries) << c.Value.toStdString();
}

TEST(ConfigForms, ListEncodingRoundTrips)
{
    struct Case {
        QStringList Entries;
        QString Value;
    };
    // An empty list is empty text, while a list of one empty entry is a pair of quotes. A tab
    // needs quotes like a space: bare, it would separate entries on reading.
    const Case cases[] = {
        {{}, QString()},
        {{QString()}, QStringLiteral("\"\"")},
        {{QStringLiteral("1.001=ABC;X"), QStringLiteral("1.002=ABC;")}, QStringLiteral("1.001=ABC;X|1.002=ABC;")},
        {{QStringLiteral("1.001=A B;")}, QStringLiteral("\"1.001=A B;\"")},
        {{QStringLiteral("v=\"x\"|y")}, QStringLiteral("\"v=\"\"x\"\"|y\"")},
        {{QStringLiteral("t=a\tb")}, QStringLiteral("\"t=a\tb\"")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeList(c.Entries), c.Value);
        // Values without '=' are left out because DecodeList returns no entries for them, so the
        // single empty entry can't come back.
        if (!c.Entries.isEmpty() && c.Value.contains(QLatin1Char('='))) {
            EXPECT_EQ(DecodeList(EncodeList(c.Entries)), c.Entries);
        }
    }
}

TEST(ConfigForms, TextToBooleanTable)
{
    // Spaces around the text and its case don't matter. Numbers are not simply true when nonzero:
    // -1 and 10 are true, but -2 in the second table is false.
    for (const char* yes : {"1", "-1", "T", "true", " yes ", "Y", "TRUE", "10"})
        EXPECT_TRUE(TextToBoolean(QString::fromLatin1(yes))) << yes;
    for (const char* no : {"", "  ", "0", "no", "false", "-2", "x", "F"})
        EXPECT_FALSE(TextToBoolean(QString::fromLatin1(no))) << no;
}

TEST(ConfigForms, ScheduleTimes)
{
    // Times are fractions of a day: 0.25 is 6 hours, and 0.8125 * 24 = 19.5, which is 07:30 PM.
    EXPECT_EQ(FormatScheduleTime(0.25), QStringLiteral("06:00 AM"));
    EXPECT_EQ(FormatScheduleTime(0.8125), QStringLiteral("07:30 PM"));
    EXPECT_EQ(FormatScheduleTime(0.0), QStringLiteral("12:00 AM"));
    EXPECT_EQ(FormatScheduleTime(0.5), QStringLiteral("12:00 PM"));
    EXPECT_EQ(FormatScheduleTime(NoScheduleTime), QString());
    // A negative value has no time of day and gives empty text, as an empty slot does.
    EXPECT_EQ(FormatScheduleTime(-0.5), QString());

    struct Case {
        const char* Text;
        double Expected;  // -7 = keeps the current value
    };
    // Lies outside the range of a time of day, so it can't collide with an expected result.
    const double keep = -7;
    // With AM or PM the hour must be 1 to 12, so 13:00 PM and 0:00 AM are refused, though 19:30
    // alone is accepted. The marker may stand in front, text after a complete time is ignored, and
    // a lone 6 means six o'clock.
    const Case cases[] = {
        {"7:30 pm", 0.8125},      {"19:30", 0.8125},         {"07:30 PM", 0.8125},  {"PM 7:30", 0.8125},
        {"12:00 AM", 0.0},        {"12:00 PM", 0.5},         {"6", 0.25},           {"06:00:30", 0.25 + 30 / 86400.0},
        {"07:30 PM trailing", 0.8125}, {"25:00", keep},      {"13:00 PM", keep},    {"0:00 AM", keep},
        {"7:61", keep},       {"abc", keep},             {"", keep},
    };
    for (const Case& c : cases) {
        bool changed = false;
        // Equals none of the expected times, so a kept value can't be mistaken for a parsed one.
        const double current = 0.123;
        const double got = ParseScheduleTime(QString::fromLatin1(c.Text), current, changed);
        const double want = c.Expected == keep ? current : c.Expected;
        EXPECT_NEAR(got, want, 1e-9) << c.Text;
        // The flag tells whether the text was used, which the value alone can't say when text and
        // current time agree.
        EXPECT_EQ(changed, c.Expected != keep) << c.Text;
    }
}

TEST_F(ConfigStore, UtcTextsUseTheCurrentBias)
{
    const vk::TDateTime local = vk::EncodeDateTime(2024, 3, 5, 9, 30, 0, 123);
    // 09:30 plus the 5 hours of the fixed zone is 14:30, with the milliseconds kept.
    EXPECT_EQ(DateTimeToUtcText(local), QStringLiteral("2024-03-05 14:30:00.123"));
    EXPECT_NEAR(UtcTextToDateTime(QStringLiteral("2024-03-05 14:30:00.123")), local, 1e-9);
    // The way back crosses midnight: 02:00 on the 6th less 5 hours is 21:00 on the 5th, so the
    // date has to change too.
    EXPECT_NEAR(UtcTextToDateTime(QStringLiteral("2024-03-06 02:00:00.000")), vk::EncodeDateTime(2024, 3, 5, 21, 0), 1e-9);
    // Stricter than the schedule times: a date alone, an impossible day or hour, another order of
    // the parts or one extra character gives 0.0.
    for (const char* bad : {"", "2024-03-05", "2024-02-30 10:00:00.000", "2024-03-05 25:00:00.000",
                            "2024-03-05 10:00:00.000x", "05/03/2024 10:00"})
        EXPECT_EQ(UtcTextToDateTime(QString::fromLatin1(bad)), 0.0) << bad;
}

}  // namespace
