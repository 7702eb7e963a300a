#pragma once
// Line-oriented reading and writing over an owned byte stream. Lines are
// written with CR LF and read up to CR, LF or CR LF (a CR not followed by LF
// ends its line alone). TTextStream handles 16-bit text
// (UTF-16 little-endian, no byte-order mark), TAnsiTextStream 8-bit text.

#include "uVkExcept.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

namespace vk {

// A read or write of the wrapped stream failed.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TTextStream {
public:
    // Takes ownership of an opened stream (a QFile, a QBuffer...).
    explicit TTextStream(std::unique_ptr<QIODevice> AStream);
    virtual ~TTextStream();
    TTextStream(const TTextStream&) = delete;
    TTextStream& operator=(const TTextStream&) = delete;

    QIODevice* Stream() const { return FStream.get(); }
    void SetStream(std::unique_ptr<QIODevice> AStream);

    // Byte access forwarded to the wrapped stream; a failing stream raises EStreamError.
    virtual qint64 Read(char* Buffer, qint64 Count);
    virtual qint64 Write(const char* Buffer, qint64 Count);
    virtual qint64 Seek(qint64 Offset, TSeekOrigin Origin);
    qint64 Size() const;
    qint64 Position() const;
    bool IsEOF() const;

    // Reads one line; returns its length in characters, or -1 at the end of the stream.
    virtual int ReadLn(QString& Buffer);
    // Writes the line and CR LF in one write; returns the bytes written.
    virtual qint64 WriteLn(const QString& Buffer);

protected:
    // Reads the next unit only when it is AUnit (looking ahead without
    // consuming otherwise); returns whether it was read.
    bool SkipUnitIf(const QByteArray& AUnit);

private:
    std::unique_ptr<QIODevice> FStream;
};

class TAnsiTextStream : public TTextStream {
public:
    using TTextStream::TTextStream;
    using TTextStream::ReadLn;
    using TTextStream::WriteLn;

    virtual int ReadLn(QByteArray& Buffer);
    virtual qint64 WriteLn(const QByteArray& Buffer);
};

}  // namespace vk
