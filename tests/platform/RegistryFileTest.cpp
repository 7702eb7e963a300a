// The registry file as administrators write it: lines that cannot be read,
// keys given twice, a byte-order mark, Latin-1 bytes; and a write on a full disk.

#include "TestSupport.h"
#include "uVkRegistry.h"

#include <QTemporaryDir>

using namespace testsupport;
using namespace vk::platform;

namespace {

const char* const Settings = "SOFTWARE\\NRVSoftware\\Kestrel\\Settings\\";
const char* const Connector = "SOFTWARE\\NRVSoftware\\Kestrel\\KestrelRPro9Connector\\";

QString ConnectorKey() { return QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\NRVSoftware\\Kestrel\\KestrelRPro9Connector"); }

// Points the registry layer at a file of its own for the test.
class RegistryFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FSaved = qgetenv(RegistryFileVariable);
        UseFile(FDir.filePath(QStringLiteral("registry.ini")));
    }
    void TearDown() override { qputenv(RegistryFileVariable, FSaved); }
    void UseFile(const QString& APath)
    {
        FPath = APath;
        qputenv(RegistryFileVariable, FPath.toLocal8Bit());
    }

    QTemporaryDir FDir;
    QString FPath;
    QByteArray FSaved;
};

// Each file is read (values, and one problem per line not read, naming the
// file and the line), then ServiceDirectory is written: only the line of the
// value changes or is added, every other byte stays, and the value written is
// the one read back.
TEST_F(RegistryFile, WhatIsReadWhatIsWarnedOfAndWhatARewriteKeeps)
{
    const QByteArray settings(Settings);
    const QByteArray connector(Connector);
    struct TRead {
        const char* Name;     // under the product settings
        const char* Value;    // nullptr: not read
    };
    struct TProblem {
        int Line;
        const char* Reason;  // a part of the text
    };
    struct {
        const char* Name;
        QByteArray File;
        std::vector<TRead> Reads;
        std::vector<TProblem> Problems;
        QByteArray After;  // the file after ServiceDirectory=/opt/new/ is written
    } const cases[] = {
        {"an unclosed quote above other lines",
         "# support\n[HKEY_LOCAL_MACHINE]\n" + settings + "DatabasePassword=\"abc;def\n" + settings +
             "SupportHost=support.example.com\n" + settings + "SupportPort=21999\n",
         {{"DatabasePassword", nullptr}, {"SupportHost", "support.example.com"}, {"SupportPort", "21999"}},
         {{3, "quote of the value is not closed"}},
         "# support\n[HKEY_LOCAL_MACHINE]\n" + settings + "DatabasePassword=\"abc;def\n" + settings +
             "SupportHost=support.example.com\n" + settings + "SupportPort=21999\n" + connector + "ServiceDirectory=/opt/new/\n"},
        {"other lines that cannot be read",
         "[HKEY_LOCAL_MACHINE\n" + settings + "SupportHost=\"a;b\" c\nno value here\n=lonely\n" + settings + "SupportPort=\"7\" ; port\n",
         {{"SupportHost", nullptr}, {"SupportPort", "7"}},
         {{1, "no closing \"]\""}, {2, "text follows the closing quote"}, {3, "neither a section"}, {4, "neither a section"}},
         "[HKEY_LOCAL_MACHINE\n" + settings + "SupportHost=\"a;b\" c\nno value here\n=lonely\n" + settings + "SupportPort=\"7\" ; port\n" +
             connector + "ServiceDirectory=/opt/new/\n"},
        {"a key given twice: the last line counts, for reading and writing",
         "[HKEY_LOCAL_MACHINE]\n" + connector + "ServiceDirectory=/opt/old/\n" + settings + "SupportPort=1\n[Other]\nx=1\n" +
             "[HKEY_LOCAL_MACHINE]\n" + connector + "ServiceDirectory=/srv/moved/\n" + settings + "SupportPort=2\n",
         {{"SupportPort", "2"}},
         {{2, "is given again on line 7"}, {3, "is given again on line 8"}},
         "[HKEY_LOCAL_MACHINE]\n" + connector + "ServiceDirectory=/opt/old/\n" + settings + "SupportPort=1\n[Other]\nx=1\n" +
             "[HKEY_LOCAL_MACHINE]\n" + connector + "ServiceDirectory=/opt/new/\n" + settings + "SupportPort=2\n"},
        {"a byte-order mark and CR LF line ends",
         "\xEF\xBB\xBF[HKEY_LOCAL_MACHINE]\r\n" + settings + "SupportHost=h.example.com\r\n",
         {{"SupportHost", "h.example.com"}},
         {},
         "\xEF\xBB\xBF[HKEY_LOCAL_MACHINE]\r\n" + settings + "SupportHost=h.example.com\r\n" + connector + "ServiceDirectory=/opt/new/\r\n"},
        {"Latin-1 bytes in a comment and a value",
         "; caf\xE9 cr\xE8me\n[HKEY_LOCAL_MACHINE]\n" + settings + "SupportClientID=caf\xE9\n" + connector + "ServiceDirectory=/opt/\n",
         {{"SupportClientID", "caf\xC3\xA9"}},
         {},
         "; caf\xE9 cr\xE8me\n[HKEY_LOCAL_MACHINE]\n" + settings + "SupportClientID=caf\xE9\n" + connector + "ServiceDirectory=/opt/new/\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(FPath, c.File);
        for (const TRead& read : c.Reads) {
            SCOPED_TRACE(read.Name);
            const QString value = ProductSetting(QLatin1String(read.Name), QStringLiteral("(default)"));
            EXPECT_EQ(value, read.Value ? QString::fromUtf8(read.Value) : QStringLiteral("(default)"));
        }
        const QStringList problems = RegistryFileProblems();
        EXPECT_EQ(problems.size(), qsizetype(c.Problems.size())) << problems.join(QLatin1Char('\n')).toStdString();
        for (size_t i = 0; i < c.Problems.size() && qsizetype(i) < problems.size(); ++i) {
            const QString& problem = problems[qsizetype(i)];
            EXPECT_TRUE(problem.startsWith(QStringLiteral("The registry file \"%1\", line %2: ").arg(FPath).arg(c.Problems[i].Line)))
                << problem.toStdString();
            EXPECT_TRUE(problem.contains(QLatin1String(c.Problems[i].Reason))) << problem.toStdString();
        }
        RegistryWriteString(ConnectorKey(), QStringLiteral("ServiceDirectory"), QStringLiteral("/opt/new/"));
        EXPECT_EQ(ReadBytes(FPath), c.After);
        EXPECT_EQ(RegistryReadString(ConnectorKey(), QStringLiteral("ServiceDirectory")), QStringLiteral("/opt/new/"));
        // A value removed is gone, every line of it.
        RegistryDeleteValue(ConnectorKey(), QStringLiteral("ServiceDirectory"));
        EXPECT_FALSE(RegistryValueExists(ConnectorKey(), QStringLiteral("ServiceDirectory")));
    }
}

// On a full disk a write fails with the file's name and the reason, and the
// file stays as it was, byte for byte, with no temporary file beside it.
TEST_F(RegistryFile, AWriteOnAFullDiskFailsAndLeavesTheFileByteForByte)
{
    const QString dir = FDir.filePath(QStringLiteral("tiny"));
    TTinyDisk disk(dir, 64);
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small file system was refused";
    UseFile(dir + QStringLiteral("/registry.ini"));
    const QByteArray before = "# written by the administrator\n[HKEY_LOCAL_MACHINE]\n" + QByteArray(Settings) + "SupportHost=127.0.0.1\n" +
                              QByteArray(Settings) + "SupportPort=1\n" + QByteArray(Settings) + "UploadRetries=3\n";
    WriteBytes(FPath, before);
    disk.Fill();
    QString message;
    try {
        RegistryWriteString(ConnectorKey(), QStringLiteral("ServiceDirectory"), QStringLiteral("/opt/kestrel-rpro9/"));
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    }
    EXPECT_TRUE(message.contains(FPath)) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("No space left on device"))) << message.toStdString();
    EXPECT_EQ(ReadBytes(FPath), before);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), (QStringList{QStringLiteral("filler"), QStringLiteral("registry.ini")}));
}

}  // namespace
