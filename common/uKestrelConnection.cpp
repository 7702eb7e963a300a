#include "uKestrelConnection.h"

#include "uKestrelConnectionThread.h"
#include "uKestrelOdbcConnectionString.h"
#include "uKestrelOracleDialect.h"
#include "uVkLogging.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#ifdef _WIN32
#include <windows.h>  // the ODBC headers need its types
#endif
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <atomic>
#include <mutex>

namespace kestrel {

using vk::AppLog;
using vk::LogType::Info;

namespace {

std::atomic<int> ConnectionCounter{0};

// SQLite counts every allocation under one process-wide mutex unless told not
// to before its first connection; nothing here reads those counts, and a scan
// allocates for each text value it hands over. Told once, before the first
// embedded database opens (later it would be refused, harmlessly).
void SkipSqliteMemoryCounts()
{
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

void SetUpEmbedded(QSqlDatabase& ADb)
{
    const QVariant handle = ADb.driver()->handle();
    sqlite3* sqlite = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
                          ? *static_cast<sqlite3* const*>(handle.data())
                          : nullptr;
    if (!sqlite)
        throw EDatabaseError(QStringLiteral("The embedded database driver gives no SQLite handle"));
    if (RegisterOracleFunctions(sqlite) != SQLITE_OK)
        throw EDatabaseError(QStringLiteral("Unable to register the Oracle functions: ") + QString::fromUtf8(sqlite3_errmsg(sqlite)));
    try {
        AttachOracleCatalog(sqlite);
    } catch (const std::exception& e) {
        throw EDatabaseError(QStringLiteral("Unable to prepare the embedded database: ") + QString::fromUtf8(e.what()));
    }
}

// The name of the database product behind an open ODBC connection ("Oracle",
// "SQLite", ...), as its driver reports it; empty when it cannot be asked.
QString OdbcDbmsName(const QSqlDatabase& ADb)
{
    const QVariant handle = ADb.driver()->handle();
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "SQLHANDLE") != 0 && qstrcmp(handle.typeName(), "void*") != 0))
        return {};
    SQLHANDLE connection = *static_cast<const SQLHANDLE*>(handle.constData());
    SQLCHAR name[256] = {};
    SQLSMALLINT length = 0;
    if (!connection || !SQL_SUCCEEDED(SQLGetInfo(connection, SQL_DBMS_NAME, name, SQLSMALLINT(sizeof name), &length)))
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(name));
}

// An SQLite database reached through ODBC runs the Oracle texts only with the
// dialect loaded into the driver's connection; without it every query would
// fail on its first Oracle function, so the connection is refused at once. So
// is a database without tables: the SQLite ODBC driver creates a file that is
// missing (unless told NoCreat=1), and a mistyped path would read as empty.
void CheckSqliteDialect(const QSqlDatabase& ADb)
{
    QSqlQuery probe(ADb);
    probe.setForwardOnly(true);
    if (!probe.exec(QStringLiteral("select count(*) from sys.all_tables where nvl(owner, 'CMS') = 'CMS'")) || !probe.next())
        throw EDatabaseError(QStringLiteral("The SQLite database reached through ODBC lacks the Oracle dialect: name oracle_dialect.so in "
                                            "the LoadExt option of its connection string (%1)")
                                 .arg(probe.lastError().text()));
    if (probe.value(0).toInt() == 0)
        throw EDatabaseError(QStringLiteral("The SQLite database reached through ODBC holds no tables: check the path of its Database "
                                            "option (the SQLite ODBC driver creates a missing file unless NoCreat=1 is given)"));
}

}  // namespace

TKestrelConnection::TKestrelConnection()
    : FThread(std::make_shared<TConnectionThread>()),
      FName(QStringLiteral("KestrelConnection%1").arg(ConnectionCounter.fetch_add(1)))
{
}

TKestrelConnection::~TKestrelConnection()
{
    try {
        FThread->Call([this] { RemoveHere(); });
    } catch (const std::exception& e) {
        vk::LogSwallowed("TKestrelConnection", "closing the connection", e);
    } catch (...) {
        vk::LogSwallowedUnknown("TKestrelConnection", "closing the connection");
    }
}

QSqlDatabase TKestrelConnection::Database() const
{
    if (!FThread->OnThread())
        throw EDatabaseError(QStringLiteral("The database connection %1 was used on a thread other than its own").arg(FName));
    return FDb;
}

void TKestrelConnection::Run(const std::function<void()>& ATask) const { FThread->Call(ATask); }

bool TKestrelConnection::Connected() const
{
    bool connected = false;
    FThread->Call([&] { connected = FDb.isValid() && FDb.isOpen(); });
    return connected;
}

void TKestrelConnection::Close()
{
    FThread->Call([this] {
        if (FDb.isValid())
            FDb.close();
    });
}

void TKestrelConnection::Open() { FThread->Call([this] { OpenHere(); }); }

// Drops the connection; Qt needs every copy of it gone before it is removed.
void TKestrelConnection::RemoveHere()
{
    if (FDb.isValid())
        FDb.close();
    FDb = QSqlDatabase();
    if (QSqlDatabase::contains(FName))
        QSqlDatabase::removeDatabase(FName);
}

void TKestrelConnection::OpenHere()
{
    RemoveHere();
    FEmbedded = OdbcAttribute(ConnectionString, QStringLiteral("Provider")).compare(QLatin1String(EmbeddedProvider), Qt::CaseInsensitive) == 0;
    FSqlite = FEmbedded;
    if (FEmbedded) {
        const QString path = OdbcAttribute(ConnectionString, QStringLiteral("Data Source"));
        // SQLite would create a missing file; a mistyped path must not become an empty database.
        if (!QFileInfo(path).isFile())
            throw EDatabaseError(QStringLiteral("The Retail Pro database file \"%1\" does not exist").arg(path));
        SkipSqliteMemoryCounts();
        FDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FName);
        FDb.setDatabaseName(path);
        if (!FDb.open())
            throw EDatabaseError(QStringLiteral("Unable to open the Retail Pro database \"%1\": %2").arg(path, FDb.lastError().text()));
        SetUpEmbedded(FDb);
        return;
    }
    FDb = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), FName);
    if (!FDb.isValid())
        throw EDatabaseError(QStringLiteral("The ODBC database driver is not available"));
    FDb.setDatabaseName(QtOdbcDatabaseName(ConnectionString));
    if (!FDb.open())
        throw EDatabaseError(QStringLiteral("Unable to connect to the Retail Pro database through ODBC (%1): %2")
                                 .arg(OdbcConnectionText(ConnectionString), FDb.lastError().text()));
    FSqlite = OdbcDbmsName(FDb).compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0;
    if (FSqlite)
        CheckSqliteDialect(FDb);
}

}  // namespace kestrel
