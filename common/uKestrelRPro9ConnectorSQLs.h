#pragma once
// Access to the Retail Pro database: the shared, reference-counted session and
// the queries on inventory, stores, vendors and the installation's facts.
//
// Production reads Oracle through the Oracle ODBC driver. With the switch
// "database" both programs read an embedded (SQLite) Retail Pro database
// instead, on which the Oracle dialect of the queries is supplied.

#include "uVkDateTime.h"
#include "uVkExcept.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrel {

// The database refused a connection or a statement; the text carries its message.
class EDatabaseError : public vk::Exception {
public:
    using vk::Exception::Exception;
};
class EDatabaseNotReady : public vk::Exception {
public:
    using vk::Exception::Exception;
};
// A store list or vendor filter that is not what the queries accept.
class EInvalidQueryArgument : public vk::Exception {
public:
    using vk::Exception::Exception;
};

class TKestrelConnection {
public:
    TKestrelConnection();
    ~TKestrelConnection();
    TKestrelConnection(const TKestrelConnection&) = delete;
    TKestrelConnection& operator=(const TKestrelConnection&) = delete;

    // "Provider=...;Data Source=...;User Id=...;Password=...;". The provider
    // "SQLite" names an embedded database file as data source; any other is
    // opened through the Oracle ODBC driver.
    QString ConnectionString;
    bool LoginPrompt = false;

    // Opens the connection; raises EDatabaseError with the database's message.
    void Open();
    void Close();
    bool Connected() const;
    bool IsEmbedded() const { return FEmbedded; }
    QSqlDatabase Database() const;

private:
    void Remove();

    QString FName;
    QSqlDatabase FDb;  // held here: the open of a query may run on another thread
    bool FEmbedded = false;
};

// A query read forward, row by row (rows are never all held in memory).
class TKestrelDataset {
public:
    explicit TKestrelDataset(TKestrelConnection* AConnection = nullptr);
    ~TKestrelDataset();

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
    void Next();
    // Rows of the result when the database tells it, else -1.
    int RecordCount() const;

    // Columns are found by name without regard to letter case.
    int FieldIndex(const QString& AName) const;  // raises for an unknown column
    QVariant Value(int AIndex) const { return FQuery->value(AIndex); }
    QVariant FieldValue(const QString& AName) const { return Value(FieldIndex(AName)); }
    // The value as text or integer; a null value raises EDatabaseError.
    QString FieldText(const QString& AName) const;
    qint64 FieldInteger(const QString& AName) const;
    QStringList FieldNames() const;

private:
    TKestrelConnection* FConnection;
    QString FSQL;
    QList<std::pair<QString, QVariant>> FParams;
    std::unique_ptr<QSqlQuery> FQuery;
    QHash<QString, int> FFields;  // lower-case name to index
    bool FActive = false;
    bool FEof = true;
};

// ----- the session -----------------------------------------------------------------

// Everything the process knows of its database: the shared session, and
// the facts of the Retail Pro installation read through it.
struct TDatabaseState {
    TKestrelConnection* Session = nullptr;
    int RefCount = 0;
    std::recursive_mutex Lock;  // serialises GetSession and ReleaseSession
    QString EmbeddedFile;       // the switch "database" (empty: Oracle)
    QString SchemaVersion;
    QString BuildVersion;
    bool LocalUpcExists = false;
};
extern TDatabaseState DatabaseState;

// The names the program uses for the parts of DatabaseState.
extern TKestrelConnection*& DbSession;
extern int& SessionRefCount;
extern std::recursive_mutex& SessionLock;
// The embedded database named by the switch "database" (empty: Oracle).
extern QString& EmbeddedDatabase;

// Frees the session (whoever holds it) and forgets the database and its facts.
void ResetDatabaseState();
// Reads the switch "database" from the command line.
void ReadDatabaseSwitch(const QStringList& AArgs);

// The Retail Pro alias, port and provider of the Oracle connection.
inline constexpr const char* RProAlias = "RPROODS";
inline constexpr int OraclePort = 1521;
inline constexpr const char* OracleProvider = "OraOLEDB.Oracle";
// Account of the connection and the ODBC driver: product settings of the
// registry layer ("DatabaseUser", "DatabasePassword", "OracleOdbcDriver").
QString DatabaseUser();
QString DatabasePassword();
QString OracleOdbcDriver();
// The ODBC connection text for an Oracle connection string.
QString OdbcConnectString(const QString& AConnectionString);

// Opens DbSession or shares it; raises when the connection cannot be made.
void GetSession();
// Gives the session back; frees it when nobody holds it any more.
void ReleaseSession();
// Closes the session whoever holds it and forgets the facts read through it,
// so that the next GetSession connects afresh with the settings as they are
// now (another database host, say). Only for a moment when nobody is using
// the session (the configurator's Reconnect, on its window's thread).
void ResetSession();

// Holds the session for a scope: GetSession when made, ReleaseSession when it
// ends, also when an exception passes (a failed release is then logged).
class TSessionGuard {
public:
    TSessionGuard() { GetSession(); }
    ~TSessionGuard();
    TSessionGuard(const TSessionGuard&) = delete;
    TSessionGuard& operator=(const TSessionGuard&) = delete;
    // Gives the session back now; a failure raises.
    void Release();

private:
    bool FHeld = true;
};

// ----- facts of the Retail Pro installation ---------------------------------------------

extern QString& RProSchemaVersion;
extern QString& RProBuildVersion;
extern bool& LocalUPCExists;
// The "debug" switch of the service: record-level diagnostics.
extern bool DebugSwitch;
// The running program's file version, sent with support notices.
extern QString BuildVersion;

void GetRProVersion(TKestrelConnection* AConnection, QString& ASchemaVersion, QString& ABuildVersion);
void GetSbsAndStoreNo(TKestrelConnection* AConnection, int& ASbsNo, int& AStoreNo);
bool DoesLocalUPCExist(TKestrelConnection* AConnection);

// ----- queries -------------------------------------------------------------------------

// True for "n" or "n,n,..." (store numbers only, blanks allowed).
bool IsStoreList(const QString& AStoreNo);
// The codes of a vendor filter text "'A1','B2'" (quotes doubled inside a code);
// raises EInvalidQueryArgument for any other text.
QStringList ParseVendorFilter(const QString& AVendorFilter);

// The service's query: one row per item, quantities summed over the stores of
// AStoreNo ("1,2,3"). The vendor codes go to the database as parameters.
std::unique_ptr<TKestrelDataset> OpenQueryOnInventory(TKestrelConnection* AConnection, int ASbsNo, const QString& AStoreNo,
                                                      vk::TDateTime ASince, const QString& AVendorFilter);
// The configurator's query: one row per item of one store.
std::unique_ptr<TKestrelDataset> OpenQueryOnInventory(TKestrelConnection* AConnection, int ASbsNo, int AStoreNo,
                                                      vk::TDateTime ASince, const QString& AVendorFilter);

// The active stores, and the active, not archived vendors (all of them, or
// those whose code begins with ALetter). Opened on a worker thread while the
// calling thread keeps processing its events; check Active() before reading.
std::unique_ptr<TKestrelDataset> OpenQueryOnStores(TKestrelConnection* AConnection);
std::unique_ptr<TKestrelDataset> OpenQueryOnVendors(TKestrelConnection* AConnection, const QString& ALetter);

// An open of a query on a worker thread; QueryOpening is true until it ends.
extern std::atomic<bool> QueryOpening;
class TOpenThread {
public:
    explicit TOpenThread(TKestrelDataset* AQry);
    ~TOpenThread();
    // Waits for the open to end, processing the calling thread's events.
    void WaitFor();

private:
    void Execute();
    TKestrelDataset* FQry;
    std::thread FThread;
};

// The SQL texts of the inventory queries, by variant name.
QString ServiceInventorySql(const QString& AVariant);
QString PreviewInventorySql(const QString& AVariant);
// The variant for the cached facts: "sqlSelectInventoryOracle11", "...764" or "...760".
QString InventoryVariant();

}  // namespace kestrel
