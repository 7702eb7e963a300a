// The line readers of the text streams, 8-bit and 16-bit, over a memory
// stream holding the input. Each line read is the input's text up to the next
// line end (CR LF, a lone CR or a lone LF, or the end of the input), and the
// reader moves past exactly that line end; so lines and line ends together are
// the whole input. Lines written back and read again are the same lines.

#include "FuzzSupport.h"
#include "uVkTextStream.h"

#include <QBuffer>

#include <algorithm>
#include <memory>

using namespace vk;

namespace {

constexpr char16_t CR = 13;
constexpr char16_t LF = 10;

std::unique_ptr<QBuffer> BufferWith(const QByteArray& AData)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(AData);
    buffer->open(QIODevice::ReadWrite);
    return buffer;
}

// The input as code units of AWidth bytes (little-endian); a last part unit is left out.
QList<char16_t> UnitsOf(const QByteArray& AData, qsizetype AWidth)
{
    QList<char16_t> units;
    for (qsizetype i = 0; i + AWidth <= AData.size(); i += AWidth)
        units << char16_t(AWidth == 1 ? uchar(AData[i]) : uchar(AData[i]) | uchar(AData[i + 1]) << 8);
    return units;
}

char16_t UnitOf(char AChar) { return char16_t(uchar(AChar)); }
char16_t UnitOf(QChar AChar) { return AChar.unicode(); }

// Units taken as the line end after a line ending at AEnd.
qsizetype LineEndAt(const QList<char16_t>& AUnits, qsizetype AEnd)
{
    if (AEnd >= AUnits.size())
        return 0;
    if (AUnits[AEnd] == CR && AEnd + 1 < AUnits.size() && AUnits[AEnd + 1] == LF)
        return 2;
    return 1;
}

// Reads every line and checks each against the input's units.
template <typename TLine, typename TStream>
QList<TLine> ReadAll(TStream& AStream, const QList<char16_t>& AUnits, qsizetype AWidth)
{
    QList<TLine> lines;
    TLine line;
    qsizetype at = 0;  // unit where the next line begins
    while (AStream.ReadLn(line) >= 0) {
        fuzz::Require(at < AUnits.size(), "a line is read only where units are left");
        for (qsizetype i = 0; i < line.size(); ++i)
            fuzz::Require(at + i < AUnits.size() && UnitOf(line[i]) == AUnits[at + i], "a line is the input's text");
        const qsizetype end = at + line.size();
        fuzz::Require(end == AUnits.size() || AUnits[end] == CR || AUnits[end] == LF, "a line ends at a line end");
        at = end + LineEndAt(AUnits, end);
        fuzz::Require(at == std::min(AStream.Position() / AWidth, qint64(AUnits.size())),
                      "the reader moves past exactly the line end");
        lines << line;
    }
    fuzz::Require(line.isEmpty(), "the end of the stream gives an empty line");
    fuzz::Require(at == AUnits.size(), "every unit is read");
    return lines;
}

template <typename TLine, typename TStream>
void CheckWidth(const QByteArray& AData, qsizetype AWidth)
{
    TStream stream(BufferWith(AData));
    const QList<TLine> lines = ReadAll<TLine>(stream, UnitsOf(AData, AWidth), AWidth);

    TStream copy(BufferWith({}));
    for (const TLine& line : lines)
        copy.WriteLn(line);
    const QByteArray text = static_cast<QBuffer*>(copy.Stream())->data();
    TStream again(BufferWith(text));
    fuzz::Require(ReadAll<TLine>(again, UnitsOf(text, AWidth), AWidth) == lines, "written lines read back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const QByteArray data = fuzz::Bytes(AData, ASize);
    CheckWidth<QByteArray, TAnsiTextStream>(data, 1);
    CheckWidth<QString, TTextStream>(data, 2);
    return 0;
}
