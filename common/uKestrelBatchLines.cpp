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

bool IsBatchLine(QByteArray ALine)
{
    if (ALine.endsWith("\r\n"))
        ALine.chop(2);
    else
        ALine.chop(1);  // "\n"
    const qsizetype comma = ALine.lastIndexOf(',');
    if (comma <= 0 || comma == ALine.size() - 1)
        return false;
    const QByteArray quantity = ALine.mid(comma + 1);
    if (!std::all_of(quantity.begin(), quantity.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return IsPlainBatchValue(QString::fromLocal8Bit(ALine.left(comma)));
}

}  // namespace

QString CompleteBatchProblem(const QString& APath)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be read: ") + file.errorString();
    if (file.size() == 0)
        return QStringLiteral("it is empty");
    qint64 number = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(64 * 1024);
        ++number;
        if (line.isEmpty() && file.error() != QFileDevice::NoError)
            return QStringLiteral("it cannot be read: ") + file.errorString();
        if (!line.endsWith('\n'))
            return file.atEnd() ? QStringLiteral("its last line (%1) is cut short: it does not end with a line break").arg(number)
                                : QStringLiteral("line %1 is too long for a batch line").arg(number);
        if (!IsBatchLine(line))
            return QStringLiteral("line %1 is not \"UPC,quantity\": \"%2\"")
                .arg(number)
                .arg(PrintableForLog(QString::fromLocal8Bit(line.left(80).trimmed())));
    }
    return {};
}

}  // namespace kestrel
