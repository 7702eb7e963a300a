#include "uKestrelBatchLines.h"

#include "uKestrelBatchNames.h"

#include <QFile>

#include <algorithm>

namespace kestrel {

bool IsPlainBatchValue(const QString& AValue)
{
    return std::none_of(AValue.begin(), AValue.end(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char(',') || c == QLatin1Char('"');
    });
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
    for (qint64 i = 0; i < comma; ++i) {
        const auto c = static_cast<unsigned char>(ALine[i]);
        if (c < 0x20 || c == 0x7F || c == ',' || c == '"')
            return false;
    }
    return true;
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
