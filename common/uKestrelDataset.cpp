/*
 * Runs a statement on its connection's thread and lets the caller read the rows block by block.
 * Open waits for OpenHere, which executes and fetches the first block; TakeFetched makes that
 * block the current one and posts FetchHere for the next, and Next walks the current block until
 * it must wait for the posted one. While a fetch is pending, FFetched, FFetchedLast and
 * FFetchError belong to the connection's thread; the caller touches them after waiting for it.
 */
#include "uKestrelDataset.h"

#include "uKestrelConnectionThread.h"
#include "uKestrelOracleDialect.h"
#include "uVkLogging.h"

#include <QSqlError>
#include <QSqlRecord>

namespace kestrel {

namespace {

// Rows a connection's thread hands over at a time.
constexpr int BlockRows = 256;

}  // namespace

TKestrelDataset::TKestrelDataset(TKestrelConnection* AConnection) : FConnection(AConnection) {}

// An exception leaving a destructor would end the program, so whatever Close raises is logged
// here.
TKestrelDataset::~TKestrelDataset()
{
    try {
        Close();
    } catch (const std::exception& e) {
        vk::LogSwallowed("TKestrelDataset", "closing a query", e);
    } catch (...) {
        vk::LogSwallowedUnknown("TKestrelDataset", "closing a query");
    }
}

// Names are kept with their colon, so "id" and ":id" set the same parameter and the later value
// wins. Parameters outlive Close and are bound again by the next Open.
void TKestrelDataset::SetParam(const QString& AName, const QVariant& AValue)
{
    const QString name = AName.startsWith(QLatin1Char(':')) ? AName : QLatin1Char(':') + AName;
    for (auto& param : FParams)
        if (param.first == name) {
            param.second = AValue;
            return;
        }
    FParams.push_back({name, AValue});
}

void TKestrelDataset::Open()
{
    Close();
    if (!FConnection)
        throw EDatabaseError(QStringLiteral("The database session is not connected"));
    // Kept apart from FConnection, so that Close reaches the thread that made the query even after
    // SetConnection.
    FThread = FConnection->FThread;
    FThread->Call([this] { OpenHere(); });
    TakeFetched();
}

// On the connection's thread: runs the statement and fetches the first block.
void TKestrelDataset::OpenHere()
{
    try {
        const QSqlDatabase db = FConnection->Database();
        if (!db.isValid() || !db.isOpen())
            throw EDatabaseError(QStringLiteral("The database session is not connected"));
        FQuery = std::make_unique<QSqlQuery>(db);
        // Must precede prepare; it lets the driver drop rows already passed instead of caching the
        // result.
        FQuery->setForwardOnly(true);
        const QString text = FConnection->IsSqlite() ? RewriteSysdate(FSQL) : FSQL;
        if (!FQuery->prepare(text))
            throw EDatabaseError(FQuery->lastError().text());
        for (const auto& [name, value] : FParams)
            FQuery->bindValue(name, value);
        if (!FQuery->exec())
            throw EDatabaseError(FQuery->lastError().text());
        const QSqlRecord record = FQuery->record();
        FFields.clear();
        FNames.clear();
        for (int i = 0; i < record.count(); ++i) {
            // Of two columns whose names differ only in case, the later index wins here, while
            // FNames lists both.
            FFields.insert(record.fieldName(i).toLower(), i);
            FNames << record.fieldName(i);
        }
        FColumns = int(record.count());
        FRecordCount = FQuery->size();
        FetchHere();
        // A failure before the first row is raised at once; after some rows it waits until they
        // have been read.
        if (FFetched.isEmpty() && !FFetchError.isEmpty())
            throw EDatabaseError(FFetchError);
    } catch (...) {
        // The query has to be freed on this thread, so it goes before the exception travels to the
        // caller.
        CloseHere();
        throw;
    }
}

// On the connection's thread: the next block of rows into FFetched.
void TKestrelDataset::FetchHere()
{
    FFetched.clear();
    FFetchedLast = false;
    FFetchError.clear();
    if (!FQuery) {
        FFetchedLast = true;
        return;
    }
    FFetched.reserve(qsizetype(BlockRows) * FColumns);
    for (int row = 0; row < BlockRows; ++row) {
        // False means the end or a failure; lastError tells which. A result of exactly 256 rows
        // needs a second, empty fetch to find its end.
        if (!FQuery->next()) {
            FFetchedLast = true;
            if (FQuery->lastError().isValid())
                FFetchError = FQuery->lastError().text();
            break;
        }
        for (int column = 0; column < FColumns; ++column)
            FFetched.append(FQuery->value(column));
    }
    if (FColumns == 0)
        FFetchedLast = true;
}

void TKestrelDataset::CloseHere()
{
    if (FQuery) {
        FQuery->finish();
        FQuery.reset();
    }
}

// On the calling thread, once the fetch has ended: the fetched block becomes
// the one read, and the connection's thread fetches the next one meanwhile.
void TKestrelDataset::TakeFetched()
{
    // No fetch may be running here, as the connection's thread writes FFetched.
    FBlock.swap(FFetched);
    FFetched.clear();
    FRow = 0;
    FNoMoreBlocks = FFetchedLast;
    FBlockError = FFetchError;
    FActive = true;
    FEof = FBlock.isEmpty();
    if (FEof) {
        if (!FBlockError.isEmpty())
            throw EDatabaseError(FBlockError);
        return;
    }
    if (!FNoMoreBlocks)
        FPending = FThread->Post([this] { FetchHere(); });
}

void TKestrelDataset::Close()
{
    const std::shared_ptr<TConnectionThread> thread = FThread;
    if (thread) {
        // The posted fetch uses this object, so it must end before members are cleared or the
        // dataset is destroyed.
        if (FPending) {
            const std::shared_ptr<TConnectionCall> pending = std::move(FPending);
            try {
                thread->Wait(*pending);
            } catch (const std::exception& e) {
                vk::LogSwallowed("TKestrelDataset", "fetching rows of a query being closed", e);
            }
        }
        // Let go before the call, so that a Close repeated after a failure does not call the
        // thread again.
        FThread.reset();
        thread->Call([this] { CloseHere(); });
    }
    FBlock.clear();
    FFetched.clear();
    FBlockError.clear();
    FNames.clear();
    FActive = false;
    FEof = true;
}

void TKestrelDataset::Next()
{
    if (!FActive || FEof)
        return;
    ++FRow;
    // With 3 columns and 6 values, row 1 starts at 3 and is in the block; row 2 would start at 6,
    // so the block is used up.
    if (FColumns > 0 && FRow * FColumns < FBlock.size())
        return;
    if (FNoMoreBlocks) {
        FEof = true;
        FBlock.clear();
        if (!FBlockError.isEmpty())
            throw EDatabaseError(FBlockError);
        return;
    }
    const std::shared_ptr<TConnectionCall> pending = std::move(FPending);
    try {
        FThread->Wait(*pending);
    } catch (...) {
        // Ends a loop on Eof even when the caller catches the error.
        FEof = true;
        FBlock.clear();
        throw;
    }
    TakeFetched();
}

QVariant TKestrelDataset::Value(int AIndex) const
{
    if (!FActive || FEof || AIndex < 0 || AIndex >= FColumns)
        return {};
    // Rows lie one after another: row 2, column 1 of 3 columns is value 7.
    return FBlock.at(FRow * FColumns + AIndex);
}

int TKestrelDataset::FieldIndex(const QString& AName) const
{
    const auto it = FFields.constFind(AName.toLower());
    if (it == FFields.constEnd())
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(AName));
    return *it;
}

QString TKestrelDataset::FieldText(const QString& AName) const
{
    const QVariant value = FieldValue(AName);
    if (value.isNull())
        throw EDatabaseError(QStringLiteral("Could not convert variant of type (Null) into type (String) for field '%1'").arg(AName));
    return value.toString();
}

qint64 TKestrelDataset::FieldInteger(const QString& AName) const
{
    const QVariant value = FieldValue(AName);
    bool ok = false;
    // A null leaves ok false, so it raises just like text that is no number.
    const qint64 number = value.isNull() ? 0 : value.toLongLong(&ok);
    if (!ok)
        throw EDatabaseError(QStringLiteral("Could not convert the value of field '%1' into an integer").arg(AName));
    return number;
}

// Suits a handler where a second exception would hide the first.
void CloseQuietly(TKestrelDataset& AQuery)
{
    try {
        AQuery.Close();
    } catch (const std::exception& e) {
        vk::LogSwallowed("TKestrelDataset", "closing a query", e);
    } catch (...) {
        vk::LogSwallowedUnknown("TKestrelDataset", "closing a query");
    }
}

}  // namespace kestrel
