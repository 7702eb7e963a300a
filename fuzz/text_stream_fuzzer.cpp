// The line readers of the text streams, 8-bit and 16-bit, over a memory
// stream holding the input. Each call moves forward; the lines hold no line
// end; lines and line ends together are the whole input; and the lines written
// back and read again are the same lines.

#include "FuzzSupport.h"
#include "uVkTextStream.h"

#include <QBuffer>

#include <memory>

using namespace vk;

namespace {

std::unique_ptr<QBuffer> BufferWith(const QByteArray& AData)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(AData);
    buffer->open(QIODevice::ReadWrite);
    return buffer;
}

// Reads every line; AUnit is the width of a code unit in bytes.
template <typename TLine, typename TStream>
QList<TLine> ReadAll(TStream& AStream, qsizetype AUnit)
{
    QList<TLine> lines;
    TLine line;
    for (qint64 before = AStream.Position(); AStream.ReadLn(line) >= 0; before = AStream.Position()) {
        const qint64 ends = (AStream.Position() - before) / AUnit - line.size();
        fuzz::Require(AStream.Position() > before, "each line read moves forward");
        fuzz::Require(ends >= 0 && ends <= 2, "a line is followed by at most two units of line end");
        fuzz::Require(!line.contains('\r') && !line.contains('\n'), "a line holds no line end");
        lines << line;
    }
    fuzz::Require(line.isEmpty(), "the end of the stream gives an empty line");
    return lines;
}

template <typename TLine, typename TStream>
void CheckWidth(const QByteArray& AData, qsizetype AUnit)
{
    TStream stream(BufferWith(AData));
    const QList<TLine> lines = ReadAll<TLine>(stream, AUnit);
    fuzz::Require(stream.Position() == AData.size(), "the whole stream is read");

    TStream copy(BufferWith({}));
    for (const TLine& line : lines)
        copy.WriteLn(line);
    copy.Seek(0, TSeekOrigin::soBeginning);
    fuzz::Require(ReadAll<TLine>(copy, AUnit) == lines, "written lines read back the same");
    fuzz::Require(copy.IsEOF(), "written lines are read to the end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const QByteArray data = fuzz::Bytes(AData, ASize);
    CheckWidth<QByteArray, TAnsiTextStream>(data, 1);
    CheckWidth<QString, TTextStream>(data, 2);
    return 0;
}
