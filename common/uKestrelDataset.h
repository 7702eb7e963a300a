#pragma once
// A query on the Retail Pro database, read forward.

#include "uKestrelConnection.h"

#include <QHash>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace kestrel {

struct TConnectionCall;

// A query read forward. The statement runs on its connection's thread, which
// hands the rows over in blocks of a few hundred, fetching the next block while
// the caller reads one: the dataset is read on the thread that uses it, and
// holds no more than those two blocks in memory.
class TKestrelDataset {
public:
    explicit TKestrelDataset(TKestrelConnection* AConnection = nullptr);
    ~TKestrelDataset();
    TKestrelDataset(const TKestrelDataset&) = delete;
    TKestrelDataset& operator=(const TKestrelDataset&) = delete;

    void SetConnection(TKestrelConnection* AConnection) { FConnection = AConnection; }
    TKestrelConnection* Connection() const { return FConnection; }
    void SetSQL(const QString& AText) { FSQL = AText; }
    QString SQL() const { return FSQL; }
    // The value of a named parameter (":name" in the text).
    void SetParam(const QString& AName, const QVariant& AValue);

    // Runs the statement and stands on the first row; raises EDatabaseError.
    void Open();
    void Close();
    bool Active() const { return FActive; }
    bool Eof() const { return FEof; }
    // Moves to the next row; raises EDatabaseError when the database fails.
    void Next();
    // Rows of the result when the database tells it, else -1.
    int RecordCount() const { return FRecordCount; }

    // Columns are found by name without regard to letter case.
    int FieldIndex(const QString& AName) const;  // raises for an unknown column
    // The value of a column of the current row (invalid past the end).
    QVariant Value(int AIndex) const;
    QVariant FieldValue(const QString& AName) const { return Value(FieldIndex(AName)); }
    // The value as text or integer; a null value raises EDatabaseError.
    QString FieldText(const QString& AName) const;
    qint64 FieldInteger(const QString& AName) const;
    QStringList FieldNames() const { return FNames; }

private:
    friend class TOpenThread;
    // The steps on the connection's thread.
    void OpenHere();
    void FetchHere();
    void CloseHere();
    // Takes the rows fetched last; raises the error that ended them, if any.
    void TakeFetched();

    TKestrelConnection* FConnection;
    std::shared_ptr<TConnectionThread> FThread;  // the thread the statement runs on
    QString FSQL;
    QList<std::pair<QString, QVariant>> FParams;
    std::unique_ptr<QSqlQuery> FQuery;  // made, used and freed on FThread only
    QHash<QString, int> FFields;        // lower-case name to index
    QStringList FNames;
    int FRecordCount = -1;
    // The block being read, row after row of FColumns values, and the next
    // one as the connection's thread fetched it.
    QList<QVariant> FBlock;
    QList<QVariant> FFetched;
    qsizetype FRow = 0;
    int FColumns = 0;
    bool FFetchedLast = false;  // the fetch reached the end of the result
    std::shared_ptr<TConnectionCall> FPending;  // the fetch of the next block, while it runs
    bool FNoMoreBlocks = false;  // FBlock is the last block
    QString FFetchError;         // what ended the fetch early
    QString FBlockError;         // raised once FBlock is read
    bool FActive = false;
    bool FEof = true;
};

// Closes AQuery; a failure is logged, not raised (for clean-up paths).
void CloseQuietly(TKestrelDataset& AQuery);

}  // namespace kestrel
