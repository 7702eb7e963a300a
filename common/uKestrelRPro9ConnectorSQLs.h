#pragma once
// Access to the Retail Pro database: the shared, reference-counted session and
// the queries on inventory, stores, vendors and the installation's facts.
//
// Production reads Oracle through the Oracle ODBC driver, or through any ODBC
// data source named by the product setting "OdbcConnectionString". With the
// switch "database" both programs read an embedded (SQLite) Retail Pro
// database instead, on which the Oracle dialect of the queries is supplied.

#include "uVkDateTime.h"
#include "uVkExcept.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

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

class TConnectionThread;
struct TConnectionCall;

// A connection to the Retail Pro database. It lives on a thread of its own:
// Qt allows a database connection to be used only on the thread that made
// it, so the connection is made, used and closed there, and every caller (the
// service thread, the configurator's window thread, a worker) hands its work
// to that thread. Database() raises when called on any other thread.
class TKestrelConnection {
public:
    TKestrelConnection();
    ~TKestrelConnection();
    TKestrelConnection(const TKestrelConnection&) = delete;
    TKestrelConnection& operator=(const TKestrelConnection&) = delete;

    // An ODBC connection string, given to the ODBC driver manager as it is
    // ("DSN=...;UID=...;PWD=..." or "DRIVER={...};DBQ=...;UID=...;PWD=..."),
    // or "Provider=SQLite;Data Source=FILE;" for an embedded database file.
    QString ConnectionString;
    bool LoginPrompt = false;

    // Opens the connection; raises EDatabaseError with the database's message.
    void Open();
    void Close();
    bool Connected() const;
    bool IsEmbedded() const { return FEmbedded; }
    // The connection speaks SQLite (embedded, or through an SQLite ODBC
    // driver): the texts' "sysdate" is then called as a function.
    bool IsSqlite() const { return FSqlite; }
    // The Qt connection; only on the connection's own thread (else EDatabaseError).
    QSqlDatabase Database() const;
    // Runs ATask on the connection's thread and waits for it; an exception of
    // ATask passes to the caller. On that thread itself ATask runs at once.
    void Run(const std::function<void()>& ATask) const;

private:
    friend class TKestrelDataset;
    friend class TOpenThread;
    void OpenHere();
    void RemoveHere();

    std::shared_ptr<TConnectionThread> FThread;  // shared with the datasets opened on it
    QString FName;
    QSqlDatabase FDb;  // used on FThread only
    bool FEmbedded = false;
    bool FSqlite = false;
};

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
// The product setting "OdbcConnectionString": when set, both programs connect
// through ODBC with exactly this text (a data source of the administrator,
// "DSN=RPROODS;UID=...;PWD=..."), instead of building one for Oracle.
QString OdbcConnectionStringSetting();

// ----- ODBC connection strings -------------------------------------------------------

// One value of an ODBC connection string: in braces, with "}" doubled, when
// AAlways is set or when the value would otherwise end or change the string
// (a ";", a brace, blanks at either end); else as it is.
QString OdbcValue(const QString& AValue, bool AAlways = false);
// The attributes of an ODBC connection string, read as the ODBC grammar reads
// them: keys trimmed, braced values without their braces ("}}" is one "}"). A
// brace left open takes the rest of the text as its value.
QList<std::pair<QString, QString>> ParseOdbcConnectionString(const QString& AText);
// The value of the first attribute AKey (letter case ignored), or a null text.
QString OdbcAttribute(const QString& AText, const QString& AKey);
// AText with the values of PWD and Password replaced by "********": the form
// in which a connection string may appear in a log or a message.
QString MaskedConnectionString(const QString& AText);
// The name to give Qt's ODBC driver for the connection string AText, so that
// the driver manager gets the string as written: Qt passes a text holding
// "DRIVER=" or "SERVER=" on unchanged but puts "DSN=" before any other, so
// "DSN=RPROODS;UID=u;PWD=p" goes as "RPROODS;UID=u;PWD=p" (Qt adds the
// "DSN="). A bare data source name stays as it is.
QString QtOdbcDatabaseName(const QString& AText);
// The ODBC connection string for Oracle: the driver of "OracleOdbcDriver",
// the connect descriptor as DBQ, the account as UID and PWD (always braced).
QString OracleOdbcConnectString(const QString& ADescriptor, const QString& AUser, const QString& APassword);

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
// those whose code begins with ALetter). Opened on the connection's thread
// while the calling thread keeps processing its events (TOpenThread); read on
// the calling thread. Check Active() before reading.
std::unique_ptr<TKestrelDataset> OpenQueryOnStores(TKestrelConnection* AConnection);
std::unique_ptr<TKestrelDataset> OpenQueryOnVendors(TKestrelConnection* AConnection, const QString& ALetter);

// The open of a query on its connection's thread while the calling thread
// keeps processing its events; QueryOpening is true until the open ends. A
// failed open is logged ("TOpenThread.Execute") and leaves the query closed.
extern std::atomic<bool> QueryOpening;
class TOpenThread {
public:
    explicit TOpenThread(TKestrelDataset* AQry);
    ~TOpenThread();
    TOpenThread(const TOpenThread&) = delete;
    TOpenThread& operator=(const TOpenThread&) = delete;
    // Waits for the open to end, processing the calling thread's events.
    void WaitFor();

private:
    void Execute();
    TKestrelDataset* FQry;
    std::shared_ptr<TConnectionCall> FCall;
    bool FOpened = false;  // written by Execute, read once the open has ended
};

// The SQL texts of the inventory queries, by variant name.
QString ServiceInventorySql(const QString& AVariant);
QString PreviewInventorySql(const QString& AVariant);
// The variant for the cached facts: "sqlSelectInventoryOracle11", "...764" or "...760".
QString InventoryVariant();

}  // namespace kestrel
