#include "TestSupport.h"
#include "uVkSafeFile.h"
#include "uVkTextStream.h"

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
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".saving")));
    }
}
#endif

}  // namespace
