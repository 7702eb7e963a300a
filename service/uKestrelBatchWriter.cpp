#include "uKestrelBatchWriter.h"

#include "uKestrelBatchFiles.h"
#include "uKestrelBatchLines.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uVkLogging.h"

#include <QFileDevice>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kestrel {

using vk::AppLog;
using vk::AppLogEnter;
using vk::AppLogExit;
namespace LogType = vk::LogType;

namespace {

// "%12.0f" of Delphi: rounded half away from zero, trimmed.
QString WholeNumber(double AValue)
{
    const double rounded = std::round(AValue);
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 0);
}

// A UPC column value as trimmed text: text as it stands, numbers in decimal.
QString ValueText(const QVariant& AValue)
{
    if (AValue.isNull())
        return {};
    if (AValue.typeId() == QMetaType::Double) {
        const double number = AValue.toDouble();
        if (number == std::floor(number) && std::fabs(number) < 1e15)
            return QString::number(number, 'f', 0);
        return QString::number(number, 'g', 15);
    }
    return AValue.toString().trimmed();
}

// One field of the extended batch: in double quotes, a quote doubled.
QString QuotedField(QString AText)
{
    AText.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + AText + QLatin1Char('"');
}

void WriteBatchLine(vk::TAnsiTextStream& AStream, const QString& ALine)
{
    try {
        AStream.WriteLn(ALine.toLocal8Bit());
    } catch (const vk::EStreamError& e) {
        auto* file = qobject_cast<QFileDevice*>(AStream.Stream());
        throw EBatchWriteError(QStringLiteral("Cannot write the batch file \"%1\": %2")
                                   .arg(file ? file->fileName() : QString(), vk::ExceptionMessage(e)));
    }
}

}  // namespace

void WriteBatchRecords(const TBatchRecordOptions& AOptions, int ASbsNo, const QString& AStorenos, TKestrelDataset& AInvQry,
                       vk::TAnsiTextStream* AStream, vk::TAnsiTextStream* AExtendedStream, TBatchRecordCounts& ACounts)
{
    const char* area = "Connector.ReadInOHQuantities";
    AppLogEnter(9, area);
    int& AProcessed = ACounts.Processed;
    int& ASkipped = ACounts.Skipped;
    int& AZero = ACounts.Zero;
    int& currentRow = ACounts.RowsRead;
    AProcessed = 0;
    ASkipped = 0;
    AZero = 0;
    currentRow = 0;
    QString step;
    const bool debug = AOptions.Debug;
    auto setStep = [&](const QString& AStep) {
        step = AStep;
        if (debug)
            AppLog(9, AStep, LogType::Info, area);
    };
    auto debugLine = [&](const QString& AText) {
        if (debug)
            AppLog(9, AText, LogType::Info, area);
    };
    try {
        setStep(QStringLiteral("getting record count"));
        step = QStringLiteral("starting loop");
        AppLog(9, step, LogType::Info, area);
        const int sidField = AInvQry.FieldIndex(QStringLiteral("item_sid"));
        const int upcField = AInvQry.FieldIndex(QStringLiteral("upc"));
        const int localField = AInvQry.FieldIndex(QStringLiteral("local_upc"));
        const int onHandField = AInvQry.FieldIndex(QStringLiteral("OH Qty"));
        const int committedField = AInvQry.FieldIndex(QStringLiteral("CommittedQty"));
        const int availField = AInvQry.FieldIndex(QStringLiteral("AvailQty"));
        const bool extendedOn = AOptions.Extended && AExtendedStream;
        const int padLength = AOptions.PadLength;
        auto aborted = [&] { return AOptions.Aborted && AOptions.Aborted(); };
        auto closing = [&] { return AOptions.Closing && AOptions.Closing(); };
        while (!aborted() && !closing() && !AInvQry.Eof()) {
            ++currentRow;
            try {
                const QString itemSid = AInvQry.Value(sidField).toString();
                setStep(QStringLiteral("pulling upc"));
                const QVariant upcValue = AInvQry.Value(upcField);
                setStep(QStringLiteral("pulling local upc"));
                const QVariant localValue = AInvQry.Value(localField);
                QString upc = ValueText(upcValue);
                const QString localUpc = ValueText(localValue);
                if (upcValue.isNull() && localValue.isNull()) {
                    ++ASkipped;
                    debugLine(QStringLiteral("Item SID: %1: Both UPC and Local_UPC are null, skipping record").arg(itemSid));
                } else {
                    auto quantity = [&](int AField, const char* APull, const char* AConvert) {
                        setStep(QLatin1String(APull));
                        const QVariant value = AInvQry.Value(AField);
                        if (value.isNull())
                            return 0.0;
                        setStep(QLatin1String(AConvert));
                        bool ok = false;
                        const double number = value.toDouble(&ok);
                        if (!ok)
                            throw vk::Exception(QStringLiteral("Could not convert variant of type (String) into type (Double)"));
                        return number;
                    };
                    const double onHand = quantity(onHandField, "pulling inventory on-hand qty", "converting qty var to float");
                    const double committed = quantity(committedField, "pulling committed quantity", "converting qty var to float");
                    double available = quantity(availField, "pulling available quantity", "converting availqty var to float");
                    if (debug) {
                        debugLine(QStringLiteral("record #%1").arg(currentRow));
                        debugLine(QStringLiteral("     upc........") + PrintableForLog(upc));
                        debugLine(QStringLiteral("     lcl........") + PrintableForLog(localUpc));
                        debugLine(QStringLiteral("     qty........") + QString::number(onHand, 'f', 2));
                        debugLine(QStringLiteral("     committed..") + QString::number(committed, 'f', 2));
                        debugLine(QStringLiteral("     availqty...") + QString::number(available, 'f', 2));
                    }
                    if (upc.isEmpty()) {
                        upc = localUpc.trimmed();
                        debugLine(QStringLiteral("     upc empty, setting to local_upc"));
                    }
                    if (padLength > 0 && !upc.isEmpty() && upc.size() < padLength)
                        upc = upc.rightJustified(padLength, QLatin1Char('0'));
                    if (upc.isEmpty()) {
                        ++ASkipped;
                        debugLine(QStringLiteral("     No upc, skipping record"));
                    } else if (!IsPlainBatchValue(upc)) {
                        // The receiver reads plain "UPC,quantity" lines: such a
                        // value would break or forge records.
                        ++ASkipped;
                        AppLog(0,
                               QStringLiteral("Item SID %1: the UPC \"%2\" holds a line break, comma, quote or control character; "
                                              "skipping record")
                                   .arg(PrintableForLog(itemSid), PrintableForLog(upc)),
                               LogType::Warning, area);
                    } else {
                        debugLine(QStringLiteral("     Writing record..."));
                        if (available < 0)
                            available = 0;
                        const QString line = upc + QLatin1Char(',') + WholeNumber(available);
                        step = QStringLiteral("writing record");
                        WriteBatchLine(*AStream, line);
                        if (extendedOn) {
                            const QString rowUpc = upcValue.isNull() ? upc : ValueText(upcValue);
                            const QString extendedLine = QStringList{QuotedField(QString::number(ASbsNo)), QuotedField(AStorenos),
                                                                     QuotedField(itemSid), QuotedField(rowUpc), QuotedField(localUpc),
                                                                     WholeNumber(onHand), WholeNumber(committed), WholeNumber(available)}
                                                             .join(QLatin1Char(','));
                            WriteBatchLine(*AExtendedStream, extendedLine);
                        }
                        ++AProcessed;  // counted once it is written
                        if (available == 0)
                            ++AZero;
                        debugLine(QStringLiteral("     output: ") + line);
                    }
                }
            } catch (const EBatchWriteError&) {
                throw;  // a batch that misses records is never sent
            } catch (const std::exception& e) {
                vk::AppLogExc(e, QStringLiteral("Connector.ReadInOHQuantities at row %1 while %2; skipping row.").arg(currentRow).arg(step));
            }
            step = QStringLiteral("moving to next row");
            AInvQry.Next();
            // A stop request is seen at the next row; the timers are off during the run.
        }
        if (aborted())
            AppLog(1, "Terminating on-hand scan -- process aborted.", LogType::Info, area);
        else if (closing())
            AppLog(1, "Terminating on-hand scan -- service is shutting down.", LogType::Info, area);
        else
            AppLog(5, "On-hand scan completed.", LogType::Info, area);
    } catch (const EBatchWriteError&) {
        throw;  // the scan logs it once, with the client
    } catch (const std::exception& e) {
        vk::AppLogExc(e, QStringLiteral("Connector.ReadInOHQuantities at row %1 while %2").arg(currentRow).arg(step));
        AppLog(1, QStringLiteral("     Processed: %1; Skipped: %2; Zero qty: %3").arg(AProcessed).arg(ASkipped).arg(AZero),
               LogType::Info, area);
        throw;
    }
    AppLogExit(9, area);
}

}  // namespace kestrel
