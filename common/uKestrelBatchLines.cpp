#include "uKestrelBatchLines.h"

#include "uKestrelBatchNames.h"

#include <QFile>

#include <algorithm>

namespace kestrel {

namespace {

// A character a plain "UPC,quantity" line can carry in its UPC.
bool IsPlainBatchCharacter(char16_t AChar) { return AChar >= 0x20 && AChar != 0x7F && AChar != u',' && AChar != u'"'; }

}  // namespace

bool IsPlainBatchValue(const QString& AValue)
{
    return std::all_of(AValue.begin(), AValue.end(), [](QChar c) { return IsPlainBatchCharacter(c.unicode()); });
}

namespace {

// One line without its line break: a UPC of plain bytes, a comma, digits.
// (Bytes above 127 are never control characters in the local encoding.)
bool IsBatchLine(const char* ALine, qint64 ALength)
{
    qint64 comma = ALength - 1;
    while (comma >= 0 && ALine[comma] >= '0' && ALine[comma] <= '9')
        --comma;
    if (comma <= 0 || comma == ALength - 1 || ALine[comma] != ',')
        return false;
    return std::all_of(ALine, ALine + comma, [](char c) { return IsPlainBatchCharacter(static_cast<unsigned char>(c)); });
}

}  // namespace

QString CompleteBatchProblem(const QString& APath)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be read: ") + file.errorString();
    if (file.size() == 0)
        return QStringLiteral("it is empty");
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    qint64 number = 0;
    while (!file.atEnd()) {
        const qint64 length = file.readLine(buffer.data(), buffer.size());
        ++number;
        if (length <= 0)
            return QStringLiteral("it cannot be read: ") + file.errorString();
        const char* line = buffer.constData();
        if (line[length - 1] != '\n')
            return file.atEnd() ? QStringLiteral("its last line (%1) is cut short: it does not end with a line break").arg(number)
                                : QStringLiteral("line %1 is too long for a batch line").arg(number);
        const qint64 end = length >= 2 && line[length - 2] == '\r' ? length - 2 : length - 1;
        if (!IsBatchLine(line, end))
            return QStringLiteral("line %1 is not \"UPC,quantity\": \"%2\"")
                .arg(number)
                .arg(PrintableForLog(QString::fromLocal8Bit(line, std::min<qint64>(end, 80))));
    }
    return {};
}

}  // namespace kestrel
