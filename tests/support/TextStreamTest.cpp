#include "TestSupport.h"
#include "uVkTextStream.h"

#include <QBuffer>
#include <QFile>

#include <functional>
#include <memory>
#include <vector>

using vk::TAnsiTextStream;
using vk::TTextStream;

namespace {

std::unique_ptr<QBuffer> BufferWith(const QByteArray& AData)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(AData);
    buffer->open(QIODevice::ReadWrite);
    return buffer;
}

// The same bytes as 16-bit text: each byte becomes one little-endian code unit.
QByteArray AsUtf16(const QByteArray& AData)
{
    QByteArray out;
    for (char c : AData)
        out.append(c).append('\0');
    return out;
}

struct ReadCase {
    QByteArray Data;
    std::vector<std::pair<int, QByteArray>> Reads;  // expected result and line
};

// Line ends: CR LF, a lone LF or a lone CR each end one line; the character
// after a lone CR belongs to the next line.
const ReadCase ReadCases[] = {
    {"abc\r\nde", {{3, "abc"}, {2, "de"}, {-1, ""}}},
    {"a\rb\n", {{1, "a"}, {1, "b"}, {-1, ""}}},
    {"a\r\nb", {{1, "a"}, {1, "b"}, {-1, ""}}},
    {"a\n\rb", {{1, "a"}, {0, ""}, {1, "b"}, {-1, ""}}},
    {"a\r", {{1, "a"}, {-1, ""}}},
    {"a\r\r\n", {{1, "a"}, {0, ""}, {-1, ""}}},
    {"\r\n\r\n\n\r", {{0, ""}, {0, ""}, {0, ""}, {0, ""}, {-1, ""}}},
    {"", {{-1, ""}}},
    {"one\ntwo\n\nthree", {{3, "one"}, {3, "two"}, {0, ""}, {5, "three"}, {-1, ""}}},
    {"\xE9t\xE9\r\n", {{3, "\xE9t\xE9"}, {-1, ""}}},
    // fuzz_text_stream's input against the reader that took any unit after a CR as its LF
    // (fuzz/findings/text_stream): the NUL after a lone CR is text.
    {QByteArray("a\0\r\0\n\0b\0\r\0c\0\n\x01", 14),
     {{2, QByteArray("a\0", 2)}, {1, QByteArray(1, '\0')}, {3, QByteArray("\0b\0", 3)}, {3, QByteArray("\0c\0", 3)}, {1, "\x01"}, {-1, ""}}},
};

// The stream kinds a text stream wraps: memory and file.
std::vector<std::pair<const char*, std::function<std::unique_ptr<QIODevice>(const QByteArray&)>>> Devices(const QTemporaryDir& ADir)
{
    return {
        {"buffer", [](const QByteArray& AData) -> std::unique_ptr<QIODevice> { return BufferWith(AData); }},
        {"file",
         [&ADir](const QByteArray& AData) -> std::unique_ptr<QIODevice> {
             const QString path = ADir.filePath(QStringLiteral("lines.txt"));
             testsupport::WriteBytes(path, AData);
             auto file = std::make_unique<QFile>(path);
             EXPECT_TRUE(file->open(QIODevice::ReadOnly));
             return file;
         }},
    };
}

TEST(AnsiTextStream, ReadLnTable)
{
    QTemporaryDir dir;
    for (const auto& [kind, open] : Devices(dir))
        for (const ReadCase& c : ReadCases) {
            TAnsiTextStream stream(open(c.Data));
            for (const auto& [result, line] : c.Reads) {
                QByteArray got = "junk";
                EXPECT_EQ(stream.ReadLn(got), result) << kind << ' ' << c.Data.toPercentEncoding().toStdString();
                EXPECT_EQ(got, line) << kind << ' ' << c.Data.toPercentEncoding().toStdString();
            }
            EXPECT_TRUE(stream.IsEOF());
        }
}

TEST(TextStream16, ReadLnTable)
{
    QTemporaryDir dir;
    for (const auto& [kind, open] : Devices(dir))
        for (const ReadCase& c : ReadCases) {
            TTextStream stream(open(AsUtf16(c.Data)));
            for (const auto& [result, line] : c.Reads) {
                QString got = QStringLiteral("junk");
                EXPECT_EQ(stream.ReadLn(got), result) << kind << ' ' << c.Data.toPercentEncoding().toStdString();
                EXPECT_EQ(got, QString::fromLatin1(line)) << kind << ' ' << c.Data.toPercentEncoding().toStdString();
            }
            EXPECT_TRUE(stream.IsEOF());
        }
}

TEST(AnsiTextStream, WriteLnWritesLineAndTerminatorInOneWrite)
{
    auto owned = BufferWith({});
    QBuffer* buffer = owned.get();
    TAnsiTextStream stream(std::move(owned));
    EXPECT_EQ(stream.WriteLn(QByteArray()), 2);
    EXPECT_EQ(stream.WriteLn(QByteArray("012345678901,7")), 16);
    EXPECT_EQ(buffer->data(), QByteArray("\r\n012345678901,7\r\n"));
    stream.Seek(0, vk::TSeekOrigin::soBeginning);
    QByteArray line;
    EXPECT_EQ(stream.ReadLn(line), 0);
    EXPECT_EQ(stream.ReadLn(line), 14);
    EXPECT_EQ(stream.Seek(-4, vk::TSeekOrigin::soEnd), 14);
    EXPECT_EQ(stream.Position(), 14);
}

TEST(TextStream16, CodeUnitsRoundTripAndOnlyCrLfEndLines)
{
    const QString text = QStringLiteral("\u0101\u0d0a\u0a0d\u4e2d x");  // units holding 13/10 bytes do not end lines
    auto owned = BufferWith({});
    QBuffer* buffer = owned.get();
    TTextStream stream(std::move(owned));
    EXPECT_EQ(stream.WriteLn(text), (text.size() + 2) * 2);
    EXPECT_EQ(stream.WriteLn(QString()), 4);
    EXPECT_EQ(buffer->data().left(2), QByteArray("\x01\x01", 2));  // little endian, no byte-order mark
    stream.Seek(0, vk::TSeekOrigin::soBeginning);
    QString line;
    EXPECT_EQ(stream.ReadLn(line), text.size());
    EXPECT_EQ(line, text);
    EXPECT_EQ(stream.ReadLn(line), 0);
    EXPECT_EQ(stream.ReadLn(line), -1);
    // A lone LF also ends a line; a dangling half unit is the end of the stream.
    TTextStream lone(BufferWith(QByteArray("a\0\n\0b\0c", 7)));
    EXPECT_EQ(lone.ReadLn(line), 1);
    EXPECT_EQ(lone.ReadLn(line), 1);
    EXPECT_EQ(line, QStringLiteral("b"));
    EXPECT_EQ(lone.ReadLn(line), -1);
    // After a CR only the code unit 10 is taken as its LF, not a unit whose low byte is 10.
    TTextStream crThenUnit(BufferWith(QByteArray("a\0\r\0\n\x01\r\0\n", 9)));
    EXPECT_EQ(crThenUnit.ReadLn(line), 1);
    EXPECT_EQ(crThenUnit.ReadLn(line), 1);
    EXPECT_EQ(line, QStringLiteral("\u010a"));
    EXPECT_EQ(crThenUnit.ReadLn(line), -1);  // the lone byte after the last CR is no unit
}

TEST(TextStreamFile, OwnsAndClosesItsFileAndReportsWriteErrors)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("batch.txt"));
    {
        auto file = std::make_unique<QFile>(path);
        ASSERT_TRUE(file->open(QIODevice::WriteOnly));
        TAnsiTextStream stream(std::move(file));
        stream.WriteLn(QByteArray("12345,1"));
    }  // destroying the stream closes the file
    EXPECT_EQ(testsupport::ReadBytes(path), QByteArray("12345,1\r\n"));

    auto readOnly = std::make_unique<QFile>(path);
    ASSERT_TRUE(readOnly->open(QIODevice::ReadOnly));
    TAnsiTextStream stream(std::move(readOnly));
    EXPECT_THROW(stream.WriteLn(QByteArray("x")), vk::EStreamError);

#ifdef __linux__
    auto full = std::make_unique<QFile>(QStringLiteral("/dev/full"));
    if (full->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        TAnsiTextStream fullStream(std::move(full));
        EXPECT_THROW(fullStream.WriteLn(QByteArray("x")), vk::EStreamError);
    }
#endif
}

}  // namespace
