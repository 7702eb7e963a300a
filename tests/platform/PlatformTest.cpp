#include "TestSupport.h"
#include "uVkFileVersion.h"
#include "uVkPlatform.h"
#include "uVkRegistry.h"

#include <QCoreApplication>

#include <cstdlib>
#include <ctime>

using namespace vk::platform;

namespace {

TEST(FileVersion, ReadsTheMarkerOfEachProgramWithoutRunningIt)
{
    EXPECT_EQ(ReadFileVersionText(QStringLiteral(KESTREL_SERVICE_EXE)), QStringLiteral(KESTREL_FILE_VERSION_TEXT));
    EXPECT_EQ(ReadFileVersionText(QStringLiteral(KESTREL_CONFIGURATOR_EXE)), QStringLiteral(KESTREL_FILE_VERSION_TEXT));
    // The test program reads versions but carries none of its own.
    EXPECT_EQ(ReadFileVersionText(QCoreApplication::applicationFilePath()), QString());
    EXPECT_THROW(ReadFileVersionText(QStringLiteral("/nonexistent/KestrelRPro9Service")), std::runtime_error);

    QTemporaryDir dir;
    const QString fake = dir.filePath(QStringLiteral("fake"));
    // Assembled at run time so that this program's image holds no version.
    const QByteArray prefix(KESTREL_FILE_VERSION_PREFIX);
    QByteArray content = "xx" + prefix + QByteArray("1.2", 3) + '\0' + prefix;
    content += QByteArray("3.4.5.6") + '\0' + "yy";
    testsupport::WriteBytes(fake, content);
    EXPECT_EQ(ReadFileVersionText(fake), QStringLiteral("3.4.5.6"));
}

TEST(Platform, ProgramDirectoryAndPathJoining)
{
    EXPECT_EQ(ProgramDirectory(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    EXPECT_EQ(IncludeTrailingPathDelimiter(QStringLiteral("/a/b")), QStringLiteral("/a/b/"));
    EXPECT_EQ(IncludeTrailingPathDelimiter(QStringLiteral("/a/b/")), QStringLiteral("/a/b/"));
}

TEST(Platform, TimeZoneBiasIsUtcMinusLocal)
{
    const QByteArray saved = qgetenv("TZ");
    struct Case {
        const char* Tz;
        int Bias;
    };
    for (const Case c : {Case{"UTC0", 0}, Case{"<-05>5", 300}, Case{"<+0530>-5:30", -330}}) {
        qputenv("TZ", c.Tz);
        tzset();
        EXPECT_EQ(TimeZoneBiasMinutes(), c.Bias) << c.Tz;
    }
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}

TEST(Registry, ValuesRoundTripThroughTheFileNamedByTheEnvironment)
{
    QTemporaryDir dir;
    const QByteArray saved = qgetenv(RegistryFileVariable);
    const QString file = dir.filePath(QStringLiteral("reg.ini"));
    qputenv(RegistryFileVariable, file.toLocal8Bit());
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\NRVSoftware\\Kestrel\\KestrelRPro9Connector");
    EXPECT_EQ(RegistryFilePath(), file);
    EXPECT_FALSE(RegistryKeyExists(key));
    EXPECT_EQ(RegistryReadString(key, QStringLiteral("ServiceDirectory"), QStringLiteral("dflt")), QStringLiteral("dflt"));
    RegistryWriteString(key, QStringLiteral("ServiceDirectory"), QStringLiteral("/opt/kestrel/"));
    RegistryWriteString(key, QStringLiteral("Count"), QStringLiteral("12"));
    EXPECT_TRUE(RegistryKeyExists(key));
    EXPECT_TRUE(RegistryValueExists(key, QStringLiteral("ServiceDirectory")));
    EXPECT_EQ(RegistryReadString(key, QStringLiteral("ServiceDirectory")), QStringLiteral("/opt/kestrel/"));
    EXPECT_EQ(RegistryReadInteger(key, QStringLiteral("Count"), 0), 12);
    EXPECT_EQ(RegistryReadInteger(key, QStringLiteral("ServiceDirectory"), 7), 7);
    RegistryDeleteValue(key, QStringLiteral("Count"));
    EXPECT_FALSE(RegistryValueExists(key, QStringLiteral("Count")));
    EXPECT_EQ(ProductSetting(QStringLiteral("Missing"), QStringLiteral("built-in")), QStringLiteral("built-in"));
    RegistryWriteString(QString::fromLatin1(ProductSettingsKey), QStringLiteral("Missing"), QStringLiteral("set"));
    EXPECT_EQ(ProductSetting(QStringLiteral("Missing"), QStringLiteral("built-in")), QStringLiteral("set"));
    qputenv(RegistryFileVariable, saved);
}

// An administrator's file keeps every line a write does not change, byte for
// byte; a value holding ";" is read whole, and one written goes in quotes.
TEST(Registry, AHandWrittenFileKeepsItsLinesAndItsSemicolons)
{
    using testsupport::ReadBytes;
    using testsupport::WriteBytes;
    QTemporaryDir dir;
    const QByteArray saved = qgetenv(RegistryFileVariable);
    const QString file = dir.filePath(QStringLiteral("registry.ini"));
    qputenv(RegistryFileVariable, file.toLocal8Bit());
    const QByteArray handWritten = "# written by the administrator\n"
                                   "[HKEY_LOCAL_MACHINE]\n"
                                   "SOFTWARE\\NRVSoftware\\Kestrel\\Settings\\DatabasePassword=p@ss;w0rd\n"
                                   "; the DSN of the store server\n"
                                   "SOFTWARE\\NRVSoftware\\Kestrel\\Settings\\OdbcConnectionString=\"DSN=RPROODS;UID=custom;PWD={x}\"\n"
                                   "\n"
                                   "[Other]\n"
                                   "kept=1\n";
    WriteBytes(file, handWritten);
    const QString settings = QString::fromLatin1(ProductSettingsKey);
    EXPECT_EQ(ProductSetting(QStringLiteral("DatabasePassword"), {}), QStringLiteral("p@ss;w0rd"));
    EXPECT_EQ(ProductSetting(QStringLiteral("OdbcConnectionString"), {}), QStringLiteral("DSN=RPROODS;UID=custom;PWD={x}"));
    // An installation value already there: nothing is written at all.
    RegistryWriteString(settings, QStringLiteral("DatabasePassword"), QStringLiteral("p@ss;w0rd"));
    EXPECT_EQ(ReadBytes(file), handWritten);
    // A new value is added to its section; the other lines stay as they were.
    const QString service = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\NRVSoftware\\Kestrel\\KestrelRPro9Connector");
    RegistryWriteString(service, QStringLiteral("ServiceDirectory"), QStringLiteral("/opt/kestrel-rpro9/"));
    RegistryWriteString(settings, QStringLiteral("SupportHost"), QStringLiteral("a;b \"c\""));
    const QByteArray after = ReadBytes(file);
    EXPECT_TRUE(after.startsWith(handWritten.left(handWritten.indexOf("\n\n[Other]")))) << after.toStdString();
    EXPECT_TRUE(after.contains("SOFTWARE\\NRVSoftware\\Kestrel\\KestrelRPro9Connector\\ServiceDirectory=/opt/kestrel-rpro9/\n"));
    EXPECT_TRUE(after.endsWith("\n[Other]\nkept=1\n")) << after.toStdString();
    EXPECT_EQ(RegistryReadString(service, QStringLiteral("ServiceDirectory")), QStringLiteral("/opt/kestrel-rpro9/"));
    EXPECT_EQ(ProductSetting(QStringLiteral("SupportHost"), {}), QStringLiteral("a;b \"c\""));
    // A line break in a value cannot add a line of its own.
    RegistryWriteString(settings, QStringLiteral("SupportClientID"), QStringLiteral("x\n[Other]\nkept=2"));
    EXPECT_EQ(ProductSetting(QStringLiteral("SupportClientID"), {}), QStringLiteral("x\n[Other]\nkept=2"));
    EXPECT_TRUE(ReadBytes(file).endsWith("\n[Other]\nkept=1\n"));
    RegistryDeleteValue(settings, QStringLiteral("SupportClientID"));
    RegistryDeleteValue(settings, QStringLiteral("SupportHost"));
    EXPECT_FALSE(RegistryValueExists(settings, QStringLiteral("SupportHost")));
    EXPECT_TRUE(ReadBytes(file).startsWith(handWritten.left(handWritten.indexOf("\n\n[Other]"))));
    qputenv(RegistryFileVariable, saved);
}

TEST(Platform, HeaderFactsAreAvailable)
{
    EXPECT_FALSE(ComputerName().isEmpty());
    EXPECT_FALSE(OsVersionText().isEmpty());
    EXPECT_FALSE(MachineInfoLines().isEmpty());
}

}  // namespace
