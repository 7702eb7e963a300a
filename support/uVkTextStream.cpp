#include "uVkTextStream.h"

#include <QFileDevice>

namespace vk {

namespace {
constexpr char16_t CR = 13;
constexpr char16_t LF = 10;

QIODevice& Require(const std::unique_ptr<QIODevice>& AStream)
{
    if (!AStream)
        throw EStreamError(QStringLiteral("No stream to read or write"));
    return *AStream;
}

// Why a write failed. Qt gives no reason when the system took only part of a
// file's buffered data; writing the rest again fails with the system's reason.
QString WriteFailureReason(QIODevice& AStream)
{
    const QString reason = AStream.errorString();
    auto* file = qobject_cast<QFileDevice*>(&AStream);
    if (!file)
        return reason;
    file->unsetError();
    if (!file->flush() && file->error() != QFileDevice::NoError)
        return file->errorString();
    return reason;
}
}  // namespace

TTextStream::TTextStream(std::unique_ptr<QIODevice> AStream) : FStream(std::move(AStream)) {}

TTextStream::~TTextStream() = default;

void TTextStream::SetStream(std::unique_ptr<QIODevice> AStream) { FStream = std::move(AStream); }

qint64 TTextStream::Read(char* Buffer, qint64 Count)
{
    QIODevice& stream = Require(FStream);
    const qint64 got = stream.read(Buffer, Count);
    if (got < 0)
        throw EStreamError(QStringLiteral("Stream read error: ") + stream.errorString());
    return got;
}

qint64 TTextStream::Write(const char* Buffer, qint64 Count)
{
    QIODevice& stream = Require(FStream);
    // A write cut short (a disk that fills up) is tried on: the next attempt
    // fails with the system's reason, which the error then gives.
    qint64 written = 0;
    while (written < Count) {
        const qint64 now = stream.write(Buffer + written, Count - written);
        if (now <= 0)
            throw EStreamError(QStringLiteral("Stream write error: ") + WriteFailureReason(stream));
        written += now;
    }
    return written;
}

qint64 TTextStream::Seek(qint64 Offset, TSeekOrigin Origin)
{
    QIODevice& stream = Require(FStream);
    qint64 target = Offset;
    if (Origin == TSeekOrigin::soCurrent)
        target += stream.pos();
    else if (Origin == TSeekOrigin::soEnd)
        target += stream.size();
    if (target < 0 || !stream.seek(target))
        throw EStreamError(QStringLiteral("Stream seek error: ") + stream.errorString());
    return stream.pos();
}

qint64 TTextStream::Size() const { return Require(FStream).size(); }

qint64 TTextStream::Position() const { return Require(FStream).pos(); }

bool TTextStream::IsEOF() const { return Position() == Size(); }

bool TTextStream::SkipUnitIf(const QByteArray& AUnit)
{
    QIODevice& stream = Require(FStream);
    if (stream.peek(AUnit.size()) != AUnit)
        return false;
    QByteArray skipped(AUnit.size(), '\0');
    return Read(skipped.data(), skipped.size()) == skipped.size();
}

int TTextStream::ReadLn(QString& Buffer)
{
    Buffer.clear();
    char16_t unit = 0;
    auto readUnit = [&]() {
        uchar bytes[2];
        if (Read(reinterpret_cast<char*>(bytes), 2) != 2)
            return false;
        unit = char16_t(bytes[0] | (bytes[1] << 8));
        return true;
    };
    if (!readUnit())
        return -1;
    bool more = true;
    while (more && unit != CR && unit != LF) {
        Buffer.append(QChar(unit));
        more = readUnit();
    }
    if (more && unit == CR)
        SkipUnitIf(QByteArray("\n\0", 2));  // the LF of a CR LF pair, if there is one
    return int(Buffer.size());
}

qint64 TTextStream::WriteLn(const QString& Buffer)
{
    QByteArray bytes;
    bytes.reserve((Buffer.size() + 2) * 2);
    auto put = [&bytes](char16_t unit) {
        bytes.append(char(unit & 0xFF));
        bytes.append(char(unit >> 8));
    };
    for (QChar ch : Buffer)
        put(ch.unicode());
    put(CR);
    put(LF);
    return Write(bytes.constData(), bytes.size());
}

int TAnsiTextStream::ReadLn(QByteArray& Buffer)
{
    Buffer.clear();
    char unit = 0;
    if (Read(&unit, 1) != 1)
        return -1;
    bool more = true;
    while (more && unit != char(CR) && unit != char(LF)) {
        Buffer.append(unit);
        more = Read(&unit, 1) == 1;
    }
    if (more && unit == char(CR))
        SkipUnitIf(QByteArray("\n", 1));  // the LF of a CR LF pair, if there is one
    return int(Buffer.size());
}

qint64 TAnsiTextStream::WriteLn(const QByteArray& Buffer)
{
    QByteArray line;
    line.reserve(Buffer.size() + 2);
    line.append(Buffer);
    line.append("\r\n", 2);
    return Write(line.constData(), line.size());
}

}  // namespace vk
