#include "TestSupport.h"
#include "ZipFiles.h"
#include "uVkLogging.h"
#include "uVkZip.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vk;
using namespace testsupport;

namespace {

QStringList FilesUnder(const QString& ADir)
{
    QStringList files;
    QDir dir(ADir);
    for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)) {
        if (info.isDir() && !info.isSymLink())
            for (const QString& inner : FilesUnder(info.filePath()))
                files << info.fileName() + QLatin1Char('/') + inner;
        else
            files << info.fileName();
    }
    return files;
}

// One log line as the logger writes it: type tag, area and message.
QString LogLine(const char* AType, const QString& AArea, const QString& AMessage)
{
    return QStringLiteral("| ") + QLatin1String(AType) + QLatin1Char('|') + AArea.leftJustified(50) + QStringLiteral("| ") + AMessage;
}

class Zip : public ProgramDirFixture {
protected:
    void SetUp() override
    {
        ProgramDirFixture::SetUp();
        StartTestLog(9);
        FWork = FProgramDir + QStringLiteral("work/");
        QDir().mkpath(FWork);
    }
    QString Path(const QString& AName) const { return FWork + AName; }
    void Write(const QString& AName, const QByteArray& AContent)
    {
        QDir().mkpath(QFileInfo(Path(AName)).path());
        WriteBytes(Path(AName), AContent);
    }

    QString FWork;
};

TEST_F(Zip, NewZipAndOpenZipAnswerFalseWhenTheFileIsNotAsTheyNeedIt)
{
    Write(QStringLiteral("present.zip"), "not touched");
    TVkSystemZip zip(Path(QStringLiteral("none.zip")), AppLogger());
    EXPECT_FALSE(zip.NewZip(Path(QStringLiteral("present.zip"))));
    EXPECT_FALSE(zip.IsOpen());
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("present.zip"))), QByteArray("not touched"));
    EXPECT_FALSE(zip.OpenZip(Path(QStringLiteral("missing.zip"))));
    EXPECT_FALSE(zip.IsOpen());
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("missing.zip"))));

    // Both work where the file is as they need it: a new archive, then that archive reopened.
    Write(QStringLiteral("member.txt"), "member");
    EXPECT_TRUE(zip.NewZip(Path(QStringLiteral("made.zip"))));
    zip.AppendFiles(Path(QStringLiteral("member.txt")), 0);
    zip.CloseZip();
    EXPECT_TRUE(zip.OpenZip(Path(QStringLiteral("made.zip"))));
    zip.Unzip(Path(QStringLiteral("out")), QStringLiteral("*"), 0);
    zip.CloseZip();
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("out/member.txt"))), QByteArray("member"));
}

TEST_F(Zip, AppendFilesAddsTheMatchingFilesDeflatedUnderTheirBareNames)
{
    QByteArray config;
    for (int i = 0; i < 400; ++i)
        config += "ftphost=ftp.example.com\r\nclientids=1.1=ABC;\r\n";
    config += QByteArray("\x00\xFF\x80 any byte", 12);
    Write(QStringLiteral("data/KestrelRPro9.cfg"), config);
    Write(QStringLiteral("data/notes.txt"), "not matched");
    QDir().mkpath(Path(QStringLiteral("data/folder.cfg")));  // a directory that matches the mask
    Write(QStringLiteral("data/sub/deeper.cfg"), "not searched");

    const QString archive = Path(QStringLiteral("out.zip"));
    const QString pattern = Path(QStringLiteral("data/*.cfg"));
    {
        TVkSystemZip zip(archive, AppLogger());
        ASSERT_TRUE(zip.NewZip(archive));
        EXPECT_EQ(zip.AppendFiles(pattern, 1), 0);
        EXPECT_EQ(zip.AppendFiles(Path(QStringLiteral("data/*.none")), 0), 0);
        zip.CloseZip();
    }
    const QList<TZipEntry> entries = ReadZip(archive);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].Name, QStringLiteral("KestrelRPro9.cfg"));
    EXPECT_EQ(entries[0].Method, 8);
    EXPECT_EQ(entries[0].Content, config);
    EXPECT_LT(QFileInfo(archive).size(), config.size() / 4);  // really deflated

    const QString log = Log();
    const QString area = QStringLiteral("AppendFiles");
    for (const QString& line : {LogLine(LogType::Enter, QStringLiteral("Init"), QStringLiteral("BEGIN")),
                                LogLine(LogType::Info, area, QStringLiteral("     filePattern...") + pattern),
                                LogLine(LogType::Info, area, QStringLiteral("     recurse.......1")),
                                LogLine(LogType::Info, area, QStringLiteral("     path..........") + Path(QStringLiteral("data"))),
                                LogLine(LogType::Info, area, QStringLiteral("     Files:")),
                                LogLine(LogType::Info, area, QStringLiteral("          ") + Path(QStringLiteral("data/KestrelRPro9.cfg"))),
                                LogLine(LogType::Info, area, QStringLiteral("     Completed without error")),
                                LogLine(LogType::Exit, QStringLiteral("CloseZip"), QStringLiteral("END")),
                                LogLine(LogType::Exit, QStringLiteral("Fini"), QStringLiteral("END"))})
        EXPECT_TRUE(log.contains(line)) << line.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("folder.cfg")));
    EXPECT_EQ(log.count(LogLine(LogType::Exit, area, QStringLiteral("END"))), 2);
}

TEST_F(Zip, ASecondFileOfTheSameBareNameIsRefusedAndDeletingEntriesIsNotOffered)
{
    Write(QStringLiteral("one/report.txt"), "first");
    Write(QStringLiteral("two/REPORT.txt"), "second");
    const QString archive = Path(QStringLiteral("out.zip"));
    {
        TVkSystemZip zip(archive, AppLogger());
        ASSERT_TRUE(zip.NewZip(archive));
        zip.AppendFiles(Path(QStringLiteral("one/*.txt")), 0);
        try {
            zip.AppendFiles(Path(QStringLiteral("two/*.txt")), 0);
            ADD_FAILURE() << "the second report.txt was added";
        } catch (const EVkZipException& e) {
            EXPECT_TRUE(e.Message().contains(Path(QStringLiteral("two/REPORT.txt")))) << e.Message().toStdString();
        }
        EXPECT_THROW(zip.DeleteEntry(QStringLiteral("report.txt")), EVkZipUnsupportedOperation);
        zip.CloseZip();
    }
    const QList<TZipEntry> entries = ReadZip(archive);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].Content, QByteArray("first"));
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("EVkZipException in AppendFiles: Unable to add ") + Path(QStringLiteral("two/REPORT.txt"))));
    EXPECT_EQ(log.count(LogLine(LogType::Exit, QStringLiteral("AppendFiles"), QStringLiteral("END"))), 1);
}

TEST_F(Zip, UnzipExtractsTheEntriesOfTheMaskWithTheirDirectories)
{
    const QString archive = Path(QStringLiteral("in.zip"));
    MakeZip(archive, {{QStringLiteral("top.txt"), "top", false},
                          {QStringLiteral("docs/"), "", false},
                          {QStringLiteral("docs/readme.TXT"), "readme", false},
                          {QStringLiteral("docs/data.bin"), QByteArray("\x01\x02", 2), false},
                          {QStringLiteral("deep/er/note.txt"), "note", false},
                          {QStringLiteral("./dot/./x.txt"), "dots", false}});
    TVkSystemZip zip(archive, AppLogger());
    ASSERT_TRUE(zip.OpenZip(archive));
    zip.Unzip(Path(QStringLiteral("out")), QStringLiteral("*.txt"), 1);
    zip.CloseZip();
    EXPECT_EQ(FilesUnder(Path(QStringLiteral("out"))),
              QStringList({"deep/er/note.txt", "docs/readme.TXT", "dot/x.txt", "top.txt"}));
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("out/docs/readme.TXT"))), QByteArray("readme"));
    EXPECT_EQ(ReadBytes(Path(QStringLiteral("out/deep/er/note.txt"))), QByteArray("note"));
}

TEST_F(Zip, UnzipRefusesEntriesThatWouldLandOutsideTheTargetOrOnAnotherEntry)
{
    const QString outside = FProgramDir + QStringLiteral("escaped.txt");
    struct {
        QString BadName;
        bool Link;
        QString EarlierName;  // an entry before the bad one; empty: none
    } const cases[] = {
        {QStringLiteral("../escaped.txt"), false, {}},
        {QStringLiteral("a/../../escaped.txt"), false, {}},
        {QStringLiteral("..\\escaped.txt"), false, {}},
        {outside, false, {}},
        {QStringLiteral("C:/escaped.txt"), false, {}},
        {QStringLiteral("link.txt"), true, {}},
        {QStringLiteral("same.txt"), false, QStringLiteral("same.txt")},
        {QStringLiteral("Same.TXT"), false, QStringLiteral("same.txt")},
        {QStringLiteral("d/same.txt"), false, QStringLiteral("d/./same.txt")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.BadName.toStdString());
        const QString archive = Path(QStringLiteral("bad%1.zip").arg(++n));
        const QString target = Path(QStringLiteral("out%1/inner").arg(n));
        QList<std::tuple<QString, QByteArray, bool>> entries{{QStringLiteral("good.txt"), "good", false}};
        if (!c.EarlierName.isEmpty())
            entries.push_back({c.EarlierName, "earlier", false});
        entries.push_back({c.BadName, c.Link ? QByteArray("/etc/passwd") : QByteArray("bad"), c.Link});
        MakeZip(archive, entries);

        TVkSystemZip zip(archive, AppLogger());
        ASSERT_TRUE(zip.OpenZip(archive));
        try {
            zip.Unzip(target, QStringLiteral("*"), 0);
            ADD_FAILURE() << "extracted";
        } catch (const EVkZipException& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1Char('"') + c.BadName + QLatin1Char('"'))) << e.Message().toStdString();
        }
        zip.CloseZip();
        // Nothing at all was written, inside or outside.
        EXPECT_EQ(FilesUnder(Path(QStringLiteral("out%1").arg(n))), QStringList());
        EXPECT_FALSE(QFileInfo::exists(outside));
        EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("out%1/escaped.txt").arg(n))));
    }
    EXPECT_EQ(Log().count(QStringLiteral("EVkZipException in Unzip: The entry ")), int(std::size(cases)));
}

TEST_F(Zip, FailuresOfTheLibraryAreLoggedAndReachTheCaller)
{
    Write(QStringLiteral("damaged.zip"), QByteArray(4096, 'x'));
    Write(QStringLiteral("member.txt"), "member");
    {
        TVkSystemZip zip(Path(QStringLiteral("damaged.zip")), AppLogger());
        EXPECT_THROW(zip.OpenZip(Path(QStringLiteral("damaged.zip"))), EVkZipException);
        EXPECT_THROW(zip.AppendFiles(Path(QStringLiteral("*.txt")), 0), EVkZipException);  // nothing open

        // The directory of a new archive goes away before it is written.
        QDir().mkpath(Path(QStringLiteral("gone")));
        ASSERT_TRUE(zip.NewZip(Path(QStringLiteral("gone/new.zip"))));
        zip.AppendFiles(Path(QStringLiteral("member.txt")), 0);
        ASSERT_TRUE(QDir(Path(QStringLiteral("gone"))).removeRecursively());
        EXPECT_THROW(zip.CloseZip(), EVkZipException);
        EXPECT_FALSE(zip.IsOpen());
    }

    const QString log = Log();
    for (const char* operation : {"OpenZip", "AppendFiles", "CloseZip"}) {
        SCOPED_TRACE(operation);
        EXPECT_TRUE(log.contains(QStringLiteral("EVkZipException in %1: ").arg(QLatin1String(operation))));
        EXPECT_TRUE(log.contains(LogLine(LogType::Enter, QLatin1String(operation), QStringLiteral("BEGIN"))));
        // The operation failed: its exit marker is missing (AppendFiles had one success).
        EXPECT_EQ(log.count(LogLine(LogType::Exit, QLatin1String(operation), QStringLiteral("END"))),
                  QLatin1String(operation) == QLatin1String("AppendFiles") ? 1 : 0);
    }
}

}  // namespace
