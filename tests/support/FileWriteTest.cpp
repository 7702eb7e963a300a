#include "TestSupport.h"
#include "uVkSafeFile.h"
#include "uVkTextStream.h"

#include <QDir>
#include <QFile>

#include <memory>

using namespace testsupport;
using namespace vk;

namespace {

#ifdef __linux__
// A write the file system refuses part-way (here: the file may not grow beyond
// 100 bytes, as on a full disk) is raised with the system's reason, never taken
// as written.
TEST(FileWrites, AWriteBeyondTheFileSizeLimitIsReportedNotLost)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    const QByteArray previous = "the previous content\r\n";

    struct {
        const char* Name;
        std::function<void()> Write;  // raises when the write fails
        const char* Reason;           // the message begins with it
        QByteArray After;             // the file afterwards; empty: not compared
    } const cases[] = {
        {"text stream",
         [&] {
             auto file = std::make_unique<QFile>(path);
             if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
                 return;
             TAnsiTextStream stream(std::move(file));
             for (int i = 0; i < 10; ++i)
                 stream.WriteLn(QByteArray(20, 'x'));
         },
         "Stream write error: ", {}},
        // Buffered, as a batch file is: the system takes only part of a full buffer.
        {"buffered text stream",
         [&] {
             auto file = std::make_unique<QFile>(path);
             if (!file->open(QIODevice::ReadWrite | QIODevice::Truncate))
                 return;
             TAnsiTextStream stream(std::move(file));
             for (int i = 0; i < 2000; ++i)
                 stream.WriteLn(QByteArray(20, 'x'));
         },
         "Stream write error: ", {}},
        {"whole-file save", [&] { SaveFileWhole(path, QByteArray(400, 'y')); }, "Cannot write \"", previous},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(path, previous);
        const std::optional<QString> told = RunWithFileSizeLimit(100, [&] {
            try {
                c.Write();
            } catch (const Exception& e) {
                return e.Message();
            }
            return QStringLiteral("everything was taken");
        });
        ASSERT_TRUE(told.has_value());
        const QString& message = *told;
        EXPECT_TRUE(message.startsWith(QLatin1String(c.Reason))) << message.toStdString();
        EXPECT_TRUE(message.endsWith(QStringLiteral("File too large"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("\"\""))) << message.toStdString();  // the file is named
        if (!c.After.isEmpty()) {
            EXPECT_EQ(ReadBytes(path), c.After);
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.csv")}) << "no temporary file is left";
    }
}

// A name as long as a file name may be (a long client ID's archived batch)
// is saved and copied: the temporary file's name fits where the final one fits.
TEST(FileWrites, ANameOfTheLongestLengthIsSavedAndCopied)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray content = "line 1\r\nline 2\r\n";
    const QString source = dir.filePath(QStringLiteral("source.csv"));
    WriteBytes(source, content);
    struct {
        const char* Name;
        QString FileName;  // 250 bytes in the file system
    } const cases[] = {
        {"250 ASCII characters", QString(246, QLatin1Char('n')) + QStringLiteral(".csv")},
        {"two-byte characters", QString(123, QChar(0xE9)) + QStringLiteral(".csv")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(QFile::encodeName(c.FileName).size(), 250);
        const QString saved = dir.filePath(c.FileName);
        const QString copied = dir.filePath(QStringLiteral("c") + c.FileName.mid(1));
        try {
            SaveFileWhole(saved, content + "saved");
            CopyFileWhole(source, copied);
        } catch (const Exception& e) {
            ADD_FAILURE() << e.Message().toStdString();
        }
        EXPECT_EQ(ReadBytes(saved), content + "saved");
        EXPECT_EQ(ReadBytes(copied), content);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no temporary file is left";
        QFile::remove(saved);
        QFile::remove(copied);
    }
}

// Two processes saving one file at once, again and again: each save succeeds
// and the file always holds one whole version (never a mix, never a part).
TEST(FileWrites, TwoProcessesSavingOneFileAtOnceAlwaysLeaveOneWholeVersion)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TTinyDisk disk(dir.filePath(QStringLiteral("disk")), 32 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small file system was refused";
    const QString path = dir.filePath(QStringLiteral("disk/shared.cfg"));
    const QByteArray versions[2] = {QByteArray(1 << 20, 'a'), QByteArray(1 << 19, 'b')};
    WriteBytes(path, versions[0]);
    // Returns how many saves failed or left something other than a whole version.
    const auto saveMany = [&](const QByteArray& AMine) {
        int faults = 0;
        for (int i = 0; i < 150; ++i) {
            try {
                SaveFileWhole(path, AMine);
            } catch (const Exception&) {
                ++faults;
            }
            const QByteArray now = ReadBytes(path);
            faults += now != versions[0] && now != versions[1];
        }
        return faults;
    };
    // A child process and its own child save at once, one version each.
    const int faults = RunInChildProcess([&] {
        const pid_t other = ::fork();
        const int mine = saveMany(versions[other == 0 ? 1 : 0]);
        if (other == 0)
            _exit(std::min(mine, 100));
        int status = 0;
        if (other < 0 || ::waitpid(other, &status, 0) != other || !WIFEXITED(status))
            return 101;
        return std::min(mine + WEXITSTATUS(status), 100);
    });
    EXPECT_EQ(faults, 0) << "saves that failed or left no whole version";
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("disk"))).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("shared.cfg")});
}
#endif

}  // namespace
