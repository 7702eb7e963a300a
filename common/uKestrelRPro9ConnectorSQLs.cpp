#include "uKestrelRPro9ConnectorSQLs.h"

#include "uKestrelOracleDialect.h"
#include "uVkRegistry.h"
#include "uKestrelRPro9ConnectorCommon.h"
#include "uVkLogging.h"
#include "uVkNotifySupport.h"
#include "uVkOraUtils.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

#ifdef _WIN32
#include <windows.h>  // the ODBC headers need its types
#endif
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>

namespace kestrel {

using vk::AppLog;
using vk::AppLogEnter;
using vk::AppLogExit;
using vk::LogType::Info;

TDatabaseState DatabaseState;
TKestrelConnection*& DbSession = DatabaseState.Session;
int& SessionRefCount = DatabaseState.RefCount;
std::recursive_mutex& SessionLock = DatabaseState.Lock;
QString& EmbeddedDatabase = DatabaseState.EmbeddedFile;
QString& RProSchemaVersion = DatabaseState.SchemaVersion;
QString& RProBuildVersion = DatabaseState.BuildVersion;
bool& LocalUPCExists = DatabaseState.LocalUpcExists;
bool DebugSwitch = false;
QString BuildVersion;
std::atomic<bool> QueryOpening{false};

namespace {

// ----- SQL texts ---------------------------------------------------------------------------

const char* const SqlServiceOracle11 =
    R"sql(select item_sid, upc, local_upc, sum(ohqty) as "OH Qty", sum(ord_committed+tord_committed) as "CommittedQty", sum(ohqty-ord_committed-tord_committed) as "AvailQty" from( select to_char(inv.item_sid) as item_sid, inv.upc as upc, invsbs.local_upc as local_upc, invqty.qty as ohqty, nvl(( select sum(nvl(si.ord_qty, 0) - nvl(si.sent_qty, 0)) committed_qty from so_item si, so where si.so_sid = so.so_sid and so.so_type in (0, 1, 2) and nvl(so.cancel_date, sysdate) >= trunc(sysdate) and nvl(si.ord_qty, 0) <> nvl(si.sent_qty, 0) and BitAnd(1, so.Status) = 0 and nvl(so.active, 0) = 1 and si.item_sid = inv.item_sid and so.store_no = invqty.store_no and so.sbs_no = :sbs_no1  ),0) ord_committed, nvl(( select sum(nvl(tq.ord_qty, 0) - nvl(tq.sent_qty, 0)) committed_qty from tord_qty tq, tord_item ti, tord t where ti.to_sid = t.to_sid and tq.to_sid = ti.to_sid and tq.item_pos = ti.item_pos and tq.store_no <> t.store_no and nvl(tq.ord_qty, 0) <> nvl(tq.sent_qty, 0) and nvl(t.held, 0) = 0 and nvl(t.active, 0) = 1 and ti.item_sid = inv.item_sid and t.store_no = invqty.store_no and t.sbs_no = :sbs_no2  ),0) tord_committed from inventory inv join invn_sbs invsbs on invsbs.item_sid=inv.item_sid join invn_sbs_qty invqty on invqty.item_sid=inv.item_sid and invqty.sbs_no=invsbs.sbs_no where invsbs.sbs_no = :sbs_no3 and invqty.store_no in ( [STORELIST] ) and invsbs.active=1 [VENDORFILTER] order by invsbs.vend_code asc, invsbs.local_upc asc ) group by item_sid, upc, local_upc)sql";

const char* const SqlService764 =
    R"sql(select item_sid, upc, local_upc, sum(ohqty) as "OH Qty", sum(committedqty) as "CommittedQty", sum(ohqty-committedqty) as "AvailQty" from ( select to_char(inv.item_sid) as item_sid, inv.upc as upc, invsbs.local_upc as local_upc, invqty.qty as ohqty, ( select Nvl(sum(committed_qty), 0) as total_commited_qty from ( select sum(nvl(si.ord_qty, 0) - nvl(si.sent_qty, 0)) committed_qty from so_item si, so where si.so_sid = so.so_sid and so.so_type in (0, 1, 2) and nvl(so.cancel_date, sysdate) >= trunc(sysdate) and nvl(si.ord_qty, 0) <> nvl(si.sent_qty, 0) and BitAnd(1, so.Status) = 0 and nvl(so.active, 0) = 1 and si.item_sid = inv.item_sid and so.store_no = invqty.store_no and so.sbs_no = :sbs_no1 union all select sum(nvl(tq.ord_qty, 0) - nvl(tq.sent_qty, 0)) committed_qty from tord_qty tq, tord_item ti, tord t where ti.to_sid = t.to_sid and tq.to_sid = ti.to_sid and tq.item_pos = ti.item_pos and tq.store_no <> t.store_no and nvl(tq.ord_qty, 0) <> nvl(tq.sent_qty, 0) and nvl(t.held, 0) = 0 and nvl(t.active, 0) = 1 and ti.item_sid = inv.item_sid and t.store_no = invqty.store_no and t.sbs_no = :sbs_no2 ) ) committedqty from inventory inv join invn_sbs invsbs on invsbs.item_sid=inv.item_sid join invn_sbs_qty invqty on invqty.item_sid=inv.item_sid and invqty.sbs_no=invsbs.sbs_no where invsbs.sbs_no = :sbs_no3 and invqty.store_no in ( [STORELIST] ) and invsbs.active=1 [VENDORFILTER] order by invsbs.vend_code asc, invsbs.local_upc asc ) group by item_sid, upc, local_upc)sql";

// The 760 texts serve databases whose subsidiary table has no local UPC
// column: they select the UPC as local_upc and order by that.
const char* const SqlService760 =
    R"sql(select item_sid, upc, local_upc, sum(ohqty) as "OH Qty", sum(committedqty) as "CommittedQty", sum(ohqty-committedqty) as "AvailQty" from ( select to_char(inv.item_sid) as item_sid, inv.upc as upc, inv.upc as local_upc, invqty.qty as ohqty, ( select Nvl(sum(committed_qty), 0) as total_commited_qty from ( select sum(nvl(si.ord_qty, 0) - nvl(si.sent_qty, 0)) committed_qty from so_item si, so where si.so_sid = so.so_sid and so.so_type in (0, 1, 2) and nvl(so.cancel_date, sysdate) >= trunc(sysdate) and nvl(si.ord_qty, 0) <> nvl(si.sent_qty, 0) and BitAnd(1, so.Status) = 0 and nvl(so.active, 0) = 1 and si.item_sid = inv.item_sid and so.store_no = invqty.store_no and so.sbs_no = :sbs_no1 union all select sum(nvl(tq.ord_qty, 0) - nvl(tq.sent_qty, 0)) committed_qty from tord_qty tq, tord_item ti, tord t where ti.to_sid = t.to_sid and tq.to_sid = ti.to_sid and tq.item_pos = ti.item_pos and tq.store_no <> t.store_no and nvl(tq.ord_qty, 0) <> nvl(tq.sent_qty, 0) and nvl(t.held, 0) = 0 and nvl(t.active, 0) = 1 and ti.item_sid = inv.item_sid and t.store_no = invqty.store_no and t.sbs_no = :sbs_no2 ) ) committedqty from inventory inv join invn_sbs invsbs on invsbs.item_sid=inv.item_sid join invn_sbs_qty invqty on invqty.item_sid=inv.item_sid and invqty.sbs_no=invsbs.sbs_no where invsbs.sbs_no = :sbs_no3 and invqty.store_no in ( [STORELIST] ) and invsbs.active=1 [VENDORFILTER] order by invsbs.vend_code asc, local_upc asc ) group by item_sid, upc, local_upc)sql";

const char* const SqlPreviewOracle11 =
    R"sql(select item_sid, upc, local_upc, ohqty, ord_committed+tord_committed as "Committedqty", (ohqty-ord_committed-tord_committed) as "AvailQty" from( select to_char(inv.item_sid) as item_sid, inv.upc as upc, invsbs.local_upc as local_upc, invqty.qty as ohqty, nvl(( select sum(nvl(si.ord_qty, 0) - nvl(si.sent_qty, 0)) committed_qty from so_item si, so where si.so_sid = so.so_sid and so.so_type in (0, 1, 2) and nvl(so.cancel_date, sysdate) >= trunc(sysdate) and nvl(si.ord_qty, 0) <> nvl(si.sent_qty, 0) and BitAnd(1, so.Status) = 0 and nvl(so.active, 0) = 1 and si.item_sid = inv.item_sid and so.store_no = invqty.store_no and so.sbs_no = :sbs_no1  ),0) ord_committed, nvl(( select sum(nvl(tq.ord_qty, 0) - nvl(tq.sent_qty, 0)) committed_qty from tord_qty tq, tord_item ti, tord t where ti.to_sid = t.to_sid and tq.to_sid = ti.to_sid and tq.item_pos = ti.item_pos and tq.store_no <> t.store_no and nvl(tq.ord_qty, 0) <> nvl(tq.sent_qty, 0) and nvl(t.held, 0) = 0 and nvl(t.active, 0) = 1 and ti.item_sid = inv.item_sid and t.store_no = invqty.store_no and t.sbs_no = :sbs_no2  ),0) tord_committed from inventory inv join invn_sbs invsbs on invsbs.item_sid=inv.item_sid join invn_sbs_qty invqty on invqty.item_sid=inv.item_sid and invqty.sbs_no=invsbs.sbs_no where invsbs.sbs_no = :sbs_no3 and invqty.store_no = :store_no and invsbs.active=1 [VENDORFILTER] order by invsbs.vend_code asc, invsbs.local_upc asc ))sql";

const char* const SqlPreview764 =
    R"sql(select item_sid, upc, local_upc, ohqty, committedqty, (ohqty-committedqty) as availqty from ( select to_char(inv.item_sid) as item_sid, inv.upc as upc, invsbs.local_upc as local_upc, invqty.qty as ohqty, ( select Nvl(sum(committed_qty), 0) as total_commited_qty from ( select sum(nvl(si.ord_qty, 0) - nvl(si.sent_qty, 0)) committed_qty from so_item si, so where si.so_sid = so.so_sid and so.so_type in (0, 1, 2) and nvl(so.cancel_date, sysdate) >= trunc(sysdate) and nvl(si.ord_qty, 0) <> nvl(si.sent_qty, 0) and BitAnd(1, so.Status) = 0 and nvl(so.active, 0) = 1 and si.item_sid = inv.item_sid and so.store_no = invqty.store_no and so.sbs_no = :sbs_no1 union all select sum(nvl(tq.ord_qty, 0) - nvl(tq.sent_qty, 0)) committed_qty from tord_qty tq, tord_item ti, tord t where ti.to_sid = t.to_sid and tq.to_sid = ti.to_sid and tq.item_pos = ti.item_pos and tq.store_no <> t.store_no and nvl(tq.ord_qty, 0) <> nvl(tq.sent_qty, 0) and nvl(t.held, 0) = 0 and nvl(t.active, 0) = 1 and ti.item_sid = inv.item_sid and t.store_no = invqty.store_no and t.sbs_no = :sbs_no2 ) ) committedqty from inventory inv join invn_sbs invsbs on invsbs.item_sid=inv.item_sid join invn_sbs_qty invqty on invqty.item_sid=inv.item_sid and invqty.sbs_no=invsbs.sbs_no where invsbs.sbs_no = :sbs_no3 and invqty.store_no = :store_no and invsbs.active=1 [VENDORFILTER] order by invsbs.vend_code asc, invsbs.local_upc asc ))sql";

const char* const SqlPreview760 =
    R"sql(select item_sid, upc, local_upc, ohqty, committedqty, (ohqty-committedqty) as availqty from ( select to_char(inv.item_sid) as item_sid, inv.upc as upc, inv.upc as local_upc, invqty.qty as ohqty, ( select Nvl(sum(committed_qty), 0) as total_commited_qty from ( select sum(nvl(si.ord_qty, 0) - nvl(si.sent_qty, 0)) committed_qty from so_item si, so where si.so_sid = so.so_sid and so.so_type in (0, 1, 2) and nvl(so.cancel_date, sysdate) >= trunc(sysdate) and nvl(si.ord_qty, 0) <> nvl(si.sent_qty, 0) and BitAnd(1, so.Status) = 0 and nvl(so.active, 0) = 1 and si.item_sid = inv.item_sid and so.store_no = invqty.store_no and so.sbs_no = :sbs_no1 union all select sum(nvl(tq.ord_qty, 0) - nvl(tq.sent_qty, 0)) committed_qty from tord_qty tq, tord_item ti, tord t where ti.to_sid = t.to_sid and tq.to_sid = ti.to_sid and tq.item_pos = ti.item_pos and tq.store_no <> t.store_no and nvl(tq.ord_qty, 0) <> nvl(tq.sent_qty, 0) and nvl(t.held, 0) = 0 and nvl(t.active, 0) = 1 and ti.item_sid = inv.item_sid and t.store_no = invqty.store_no and t.sbs_no = :sbs_no2 ) ) committedqty from inventory inv join invn_sbs invsbs on invsbs.item_sid=inv.item_sid join invn_sbs_qty invqty on invqty.item_sid=inv.item_sid and invqty.sbs_no=invsbs.sbs_no where invsbs.sbs_no = :sbs_no3 and invqty.store_no = :store_no and invsbs.active=1 [VENDORFILTER] order by invsbs.vend_code asc, local_upc asc ))sql";

const char* const SqlVersion =
    "select v.component_type, v.version from version v where v.component_id in ( 0, 1 ) order by v.component_id";
const char* const SqlController = "select sbs_no as sbsno, store_no as storeno from controller where is_local=1";
const char* const SqlLocalUpcColumn =
    "select col.column_name from sys.all_tab_columns col inner join sys.all_tables t on col.owner=t.owner and "
    "col.table_name=t.table_name where col.owner = 'CMS' and col.table_name = 'INVN_SBS' and col.column_name = "
    "'LOCAL_UPC' order by col.column_name";
const char* const SqlStores =
    "select st.sbs_no as sbs_no, st.store_no as store_no, st.store_code as store_code, st.store_name as store_name, "
    "sbs.sbs_name as sbs_name from store st join subsidiary sbs on sbs.sbs_no=st.sbs_no where st.active=1 order by "
    "st.sbs_no asc, st.store_no asc";
const char* const SqlVendors =
    "select distinct * from vendor where active=1 [VENDORCHARFILTER]and ( ( archived is null ) or ( archived=0 ) ) "
    "order by vend_code";

const char* const EmbeddedProvider = "SQLite";

std::atomic<int> ConnectionCounter{0};

// Rows a connection's thread hands over at a time.
constexpr int BlockRows = 256;

const QString MaskedValue = QStringLiteral("********");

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

QString DateTimeText(vk::TDateTime AValue)
{
    return vk::DateTimeToQt(AValue).toString(QStringLiteral("MM/dd/yyyy hh:mm:ss"));
}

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

// Text of the vendor condition with one parameter per code, and the binding of the codes.
QString VendorCondition(const QStringList& ACodes)
{
    QStringList names;
    for (qsizetype i = 0; i < ACodes.size(); ++i)
        names << QStringLiteral(":vendor_code%1").arg(i + 1);
    return QStringLiteral(" and vend_code in (") + names.join(QLatin1Char(',')) + QStringLiteral(") ");
}

void BindVendorCodes(TKestrelDataset& AQuery, const QStringList& ACodes)
{
    for (qsizetype i = 0; i < ACodes.size(); ++i)
        AQuery.SetParam(QStringLiteral(":vendor_code%1").arg(i + 1), ACodes[i]);
}

}  // namespace

// ----- the connection's thread -------------------------------------------------------------

// One piece of work for a connection's thread, and how it ended.
struct TConnectionCall {
    std::function<void()> Task;
    std::exception_ptr Error;
    bool Done = false;  // under the thread's lock
};

// The thread a connection lives on: it runs the work handed to it one piece
// after the other, in the order given.
class TConnectionThread {
public:
    TConnectionThread()
    {
        std::lock_guard lock(FLock);  // the thread starts work only once FId is set
        FThread = std::thread([this] { Loop(); });
        FId = FThread.get_id();
    }
    // Runs the work still queued, then ends the thread.
    ~TConnectionThread()
    {
        {
            std::lock_guard lock(FLock);
            FStopping = true;
        }
        FWork.notify_one();
        FThread.join();
    }
    TConnectionThread(const TConnectionThread&) = delete;
    TConnectionThread& operator=(const TConnectionThread&) = delete;

    bool OnThread() const { return std::this_thread::get_id() == FId; }

    std::shared_ptr<TConnectionCall> Post(std::function<void()> ATask)
    {
        auto call = std::make_shared<TConnectionCall>();
        call->Task = std::move(ATask);
        {
            std::lock_guard lock(FLock);
            FQueue.push_back(call);
        }
        FWork.notify_one();
        return call;
    }
    bool Done(const TConnectionCall& ACall)
    {
        std::lock_guard lock(FLock);
        return ACall.Done;
    }
    // Waits for ACall to end; its exception passes to the caller.
    void Wait(const TConnectionCall& ACall)
    {
        {
            std::unique_lock lock(FLock);
            FDone.wait(lock, [&] { return ACall.Done; });
        }
        if (ACall.Error)
            std::rethrow_exception(ACall.Error);
    }
    void Call(const std::function<void()>& ATask)
    {
        if (OnThread()) {
            ATask();
            return;
        }
        const auto call = Post(ATask);
        Wait(*call);
    }

private:
    void Loop()
    {
        std::unique_lock lock(FLock);
        for (;;) {
            FWork.wait(lock, [this] { return FStopping || !FQueue.empty(); });
            if (FQueue.empty())
                return;  // stopping, and nothing left to do
            const std::shared_ptr<TConnectionCall> call = FQueue.front();
            FQueue.pop_front();
            lock.unlock();
            try {
                call->Task();
            } catch (...) {
                call->Error = std::current_exception();
            }
            call->Task = nullptr;  // what it holds goes on this thread
            lock.lock();
            call->Done = true;
            FDone.notify_all();
        }
    }

    std::mutex FLock;
    std::condition_variable FWork;
    std::condition_variable FDone;
    std::deque<std::shared_ptr<TConnectionCall>> FQueue;
    bool FStopping = false;
    std::thread FThread;
    std::thread::id FId;
};

// ----- TKestrelConnection ---------------------------------------------------------------------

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
                                 .arg(MaskedConnectionString(ConnectionString), FDb.lastError().text()));
    FSqlite = OdbcDbmsName(FDb).compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0;
    if (FSqlite)
        CheckSqliteDialect(FDb);
}

// ----- TKestrelDataset ---------------------------------------------------------------------------

TKestrelDataset::TKestrelDataset(TKestrelConnection* AConnection) : FConnection(AConnection) {}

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
            FFields.insert(record.fieldName(i).toLower(), i);
            FNames << record.fieldName(i);
        }
        FColumns = int(record.count());
        FRecordCount = FQuery->size();
        FetchHere();
        if (FFetched.isEmpty() && !FFetchError.isEmpty())
            throw EDatabaseError(FFetchError);
    } catch (...) {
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
        if (FPending) {
            const std::shared_ptr<TConnectionCall> pending = std::move(FPending);
            try {
                thread->Wait(*pending);
            } catch (const std::exception& e) {
                vk::LogSwallowed("TKestrelDataset", "fetching rows of a query being closed", e);
            }
        }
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
    const qint64 number = value.isNull() ? 0 : value.toLongLong(&ok);
    if (!ok)
        throw EDatabaseError(QStringLiteral("Could not convert the value of field '%1' into an integer").arg(AName));
    return number;
}

// ----- connection settings ------------------------------------------------------------------------

void ReadDatabaseSwitch(const QStringList& AArgs)
{
    QString value;
    if (vk::FindSwitchValue(AArgs, QStringLiteral("database"), value) && !value.trimmed().isEmpty())
        EmbeddedDatabase = QFileInfo(value.trimmed()).absoluteFilePath();
}

QString DatabaseUser() { return vk::platform::ProductSetting(QStringLiteral("DatabaseUser"), QStringLiteral("custom")); }

QString DatabasePassword() { return vk::platform::ProductSetting(QStringLiteral("DatabasePassword"), QStringLiteral("h52k4w")); }

QString OracleOdbcDriver()
{
    return vk::platform::ProductSetting(QStringLiteral("OracleOdbcDriver"), QStringLiteral("Oracle in OraClient19Home1"));
}

QString OdbcConnectionStringSetting()
{
    return vk::platform::ProductSetting(QStringLiteral("OdbcConnectionString"), QString()).trimmed();
}

// ----- ODBC connection strings ------------------------------------------------------------------

QString OdbcValue(const QString& AValue, bool AAlways)
{
    const bool needed = AValue.contains(QLatin1Char(';')) || AValue.contains(QLatin1Char('{')) || AValue.contains(QLatin1Char('}')) ||
                        (!AValue.isEmpty() && (AValue.front().isSpace() || AValue.back().isSpace()));
    if (!AAlways && !needed)
        return AValue;
    QString value = AValue;
    value.replace(QStringLiteral("}"), QStringLiteral("}}"));
    return QLatin1Char('{') + value + QLatin1Char('}');
}

QList<std::pair<QString, QString>> ParseOdbcConnectionString(const QString& AText)
{
    QList<std::pair<QString, QString>> attributes;
    const qsizetype n = AText.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && AText[i].isSpace())
            ++i;
    };
    while (i < n) {
        const qsizetype keyStart = i;
        while (i < n && AText[i] != QLatin1Char('=') && AText[i] != QLatin1Char(';'))
            ++i;
        const QString key = AText.mid(keyStart, i - keyStart).trimmed();
        if (i >= n || AText[i] == QLatin1Char(';')) {  // no "=": not an attribute
            ++i;
            continue;
        }
        ++i;  // the "="
        skipBlanks();
        QString value;
        if (i < n && AText[i] == QLatin1Char('{')) {
            for (++i; i < n; ++i) {
                if (AText[i] == QLatin1Char('}')) {
                    if (i + 1 < n && AText[i + 1] == QLatin1Char('}')) {
                        value += QLatin1Char('}');
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += AText[i];
            }
            // Whatever stands between the closing brace and the next ";" is not part of any value.
            while (i < n && AText[i] != QLatin1Char(';'))
                ++i;
        } else {
            const qsizetype valueStart = i;
            while (i < n && AText[i] != QLatin1Char(';'))
                ++i;
            value = AText.mid(valueStart, i - valueStart).trimmed();
        }
        ++i;  // the ";"
        if (!key.isEmpty())
            attributes.push_back({key, value});
    }
    return attributes;
}

QString OdbcAttribute(const QString& AText, const QString& AKey)
{
    for (const auto& [key, value] : ParseOdbcConnectionString(AText))
        if (key.compare(AKey, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QString MaskedConnectionString(const QString& AText)
{
    QStringList parts;
    for (const auto& [key, value] : ParseOdbcConnectionString(AText)) {
        const bool secret = key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0 ||
                            key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0;
        parts << key + QLatin1Char('=') + (secret ? MaskedValue : OdbcValue(value));
    }
    return parts.join(QLatin1Char(';'));
}

QString QtOdbcDatabaseName(const QString& AText)
{
    const bool passedOn = AText.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive) ||
                          AText.contains(QLatin1String("SERVER="), Qt::CaseInsensitive) ||
                          AText.contains(QLatin1String(".dsn"), Qt::CaseInsensitive);
    if (passedOn || !AText.contains(QLatin1Char('=')))
        return AText;
    QString dsn;
    QStringList others;
    for (const auto& [key, value] : ParseOdbcConnectionString(AText)) {
        if (dsn.isNull() && key.compare(QLatin1String("DSN"), Qt::CaseInsensitive) == 0)
            dsn = value;
        else
            others << key + QLatin1Char('=') + OdbcValue(value);
    }
    if (dsn.isNull())
        return AText;
    return (QStringList{dsn} + others).join(QLatin1Char(';'));
}

QString OracleOdbcConnectString(const QString& ADescriptor, const QString& AUser, const QString& APassword)
{
    return QStringLiteral("DRIVER=%1;DBQ=%2;UID=%3;PWD=%4;")
        .arg(OdbcValue(OracleOdbcDriver(), true), OdbcValue(ADescriptor), OdbcValue(AUser, true), OdbcValue(APassword, true));
}

// ----- the session -----------------------------------------------------------------------------------

namespace {

QString SessionConnectionString()
{
    if (!EmbeddedDatabase.isEmpty()) {
        AppLog(1, QStringLiteral("Using the embedded Retail Pro database \"%1\"").arg(EmbeddedDatabase), Info, "GetSession");
        return QStringLiteral("Provider=%1;Data Source=%2;").arg(QLatin1String(EmbeddedProvider), OdbcValue(EmbeddedDatabase));
    }
    const QString odbc = OdbcConnectionStringSetting();
    if (!odbc.isEmpty()) {
        AppLog(1,
               QStringLiteral("Using the ODBC connection string of the setting OdbcConnectionString: %1 (alternative: clear it and allow "
                              "this app to connect to Oracle through DBHost or TNSNames.ora)")
                   .arg(MaskedConnectionString(odbc)),
               Info, "GetSession");
        return odbc;
    }
    QString descriptor;
    if (!ConnectorSettings.DbHostName.isEmpty()) {
        descriptor = OracleHostDescriptor(QLatin1String(RProAlias), OraclePort, ConnectorSettings.DbHostName);
        AppLog(1,
               "Using ConstructOracleADOConnectionString to assemble connection string (alternative: clear DBHost in "
               "configuration and allow this app to use connection information from TNSNames.ora)",
               Info, "GetSession");
    } else {
        AppLog(1,
               "Assembling connection string using TNS setting for RPROODS (alternative: set \"dbhostname\" in the "
               "configuration, or the registry-layer setting OdbcConnectionString)",
               Info, "GetSession");
        TNSConnectionString(QLatin1String(RProAlias), QString(), QString(), descriptor, QString());
    }
    return OracleOdbcConnectString(descriptor, DatabaseUser(), DatabasePassword());
}

void NotifySessionFailure(const std::exception& AError)
{
    try {
        vk::TSupportNotifier notifier(QStringLiteral("KESTRELV9"), BuildVersion);
        if (dynamic_cast<const EDatabaseError*>(&AError) && vk::ExceptionMessage(AError).contains(QLatin1String("ORA-01034")))
            notifier.Info(SupportClientID(), 1, QStringLiteral("Database is currently down for maintenance"), QStringLiteral("GetSession"));
        else
            notifier.Exc(SupportClientID(), AError, QStringLiteral("GetSession"));
    } catch (const std::exception& e) {
        vk::LogSwallowed("GetSession", "reporting the failed session to support", e);
    } catch (...) {
        vk::LogSwallowedUnknown("GetSession", "reporting the failed session to support");
    }
}

}  // namespace

void GetSession()
{
    AppLogEnter(9, "GetSession");
    std::lock_guard lock(SessionLock);
    try {
        if (DbSession) {
            AppLog(9, "Session already exists, exiting", Info, "GetSession");
        } else {
            AppLog(9, "Instantiating session", Info, "GetSession");
            auto session = std::make_unique<TKestrelConnection>();
            AppLog(9, "Connecting session", Info, "GetSession");
            session->ConnectionString = SessionConnectionString();
            session->LoginPrompt = false;
            // A session that failed to open is not kept: the next call tries afresh.
            session->Open();
            DbSession = session.release();
            AppLog(9, "Session connected", Info, "GetSession");
        }
        AppLog(9, "Incrementing session reference counter", Info, "GetSession");
        ++SessionRefCount;
    } catch (const std::exception& e) {
        if (dynamic_cast<const EDatabaseError*>(&e) && vk::ExceptionMessage(e).contains(QLatin1String("ORA-01034")))
            vk::AppLogExc(e, "GetSession: the database is down");
        else
            vk::AppLogExc(e, "GetSession");
        NotifySessionFailure(e);
        throw;
    }
    AppLogExit(9, "GetSession");
}

TSessionGuard::~TSessionGuard()
{
    if (!FHeld)
        return;
    try {
        ReleaseSession();
    } catch (const std::exception& e) {
        vk::LogSwallowed("GetSession", QStringLiteral("releasing the session"), e);
    }
}

void TSessionGuard::Release()
{
    FHeld = false;
    ReleaseSession();
}

void ResetDatabaseState()
{
    std::lock_guard lock(SessionLock);
    delete DbSession;
    DbSession = nullptr;
    SessionRefCount = 0;
    EmbeddedDatabase.clear();
    RProSchemaVersion.clear();
    RProBuildVersion.clear();
    LocalUPCExists = false;
}

void ResetSession()
{
    std::lock_guard lock(SessionLock);
    TKestrelConnection* session = DbSession;
    DbSession = nullptr;
    SessionRefCount = 0;
    delete session;
    RProSchemaVersion.clear();
    RProBuildVersion.clear();
    LocalUPCExists = false;
}

void ReleaseSession()
{
    AppLogEnter(9, "GetSession");
    std::lock_guard lock(SessionLock);
    try {
        AppLog(9, "Decrementing session reference counter", Info, "GetSession");
        if (SessionRefCount <= 0) {
            // An unmatched release must not leave the count below zero for the next holder.
            AppLog(0, "ReleaseSession called without a matching GetSession", vk::LogType::Warning, "GetSession");
            SessionRefCount = 1;
        }
        --SessionRefCount;
        if (SessionRefCount == 0) {
            AppLog(9, "Session reference counter is zero, freeing session...", Info, "GetSession");
            TKestrelConnection* session = DbSession;
            DbSession = nullptr;
            delete session;
        } else {
            AppLog(9, "Session reference counter not zero, exiting...", Info, "GetSession");
        }
    } catch (const std::exception& e) {
        vk::AppLogExc(e, "GetSession");
        throw;
    }
    AppLogExit(9, "GetSession");
}

// ----- facts --------------------------------------------------------------------------------------------

void GetRProVersion(TKestrelConnection* AConnection, QString& ASchemaVersion, QString& ABuildVersion)
{
    AppLogEnter(9, "GetRProVersion");
    try {
        TKestrelDataset query(AConnection);
        query.SetSQL(QLatin1String(SqlVersion));
        query.Open();
        if (query.Eof())
            throw EDatabaseError(QStringLiteral("The Retail Pro version table is empty"));
        const QString schema = query.FieldText(QStringLiteral("component_type"));
        const QString build = query.FieldText(QStringLiteral("version"));
        ASchemaVersion = schema;
        ABuildVersion = build;
        AppLog(2, QStringLiteral("Schema version = ") + schema, Info, "");
        AppLog(2, QStringLiteral("Build version  = ") + build, Info, "");
        CloseQuietly(query);
    } catch (const std::exception& e) {
        vk::AppLogExc(e, "GetRProVersion");
        throw;
    }
    AppLogExit(9, "GetRProVersion");
}

void GetSbsAndStoreNo(TKestrelConnection* AConnection, int& ASbsNo, int& AStoreNo)
{
    AppLogEnter(9, "GetSbsAndStoreNo");
    try {
        TKestrelDataset query(AConnection);
        query.SetSQL(QLatin1String(SqlController));
        query.Open();
        if (query.Eof())
            throw EDatabaseError(QStringLiteral("The controller table has no local row"));
        const QVariant sbs = query.FieldValue(QStringLiteral("sbsno"));
        const QVariant store = query.FieldValue(QStringLiteral("storeno"));
        bool sbsOk = false;
        bool storeOk = false;
        const int sbsNo = sbs.toInt(&sbsOk);
        const int storeNo = store.toInt(&storeOk);
        if (sbs.isNull() || store.isNull() || !sbsOk || !storeOk)
            throw EDatabaseError(QStringLiteral("The local subsidiary and store numbers cannot be read"));
        ASbsNo = sbsNo;
        AStoreNo = storeNo;
        CloseQuietly(query);
    } catch (const std::exception& e) {
        vk::AppLogExc(e, "GetSbsAndStoreNo");
        throw;
    }
    AppLogExit(9, "GetSbsAndStoreNo");
}

bool DoesLocalUPCExist(TKestrelConnection* AConnection)
{
    AppLogEnter(9, "DoesLocalUPCExist");
    LocalUPCExists = false;
    try {
        TKestrelDataset query(AConnection);
        query.SetSQL(QLatin1String(SqlLocalUpcColumn));
        query.Open();
        LocalUPCExists = !query.Eof();
        CloseQuietly(query);
    } catch (...) {
        throw EDatabaseNotReady(QStringLiteral("The database is not responding correctly"));
    }
    AppLogExit(9, "DoesLocalUPCExist");
    return LocalUPCExists;
}

// ----- inventory ----------------------------------------------------------------------------------------

bool IsStoreList(const QString& AStoreNo)
{
    static const QRegularExpression list(QStringLiteral(R"(^\s*\d{1,9}(\s*,\s*\d{1,9})*\s*$)"));
    return list.match(AStoreNo).hasMatch();
}

QStringList ParseVendorFilter(const QString& AVendorFilter)
{
    QStringList codes;
    const QString text = AVendorFilter;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto fail = [&]() -> QStringList {
        throw EInvalidQueryArgument(
            QStringLiteral("The vendor filter \"%1\" is not a list of quoted vendor codes such as 'A1','B2'").arg(AVendorFilter));
    };
    auto skipBlanks = [&] {
        while (i < n && text[i].isSpace())
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString code;
        if (text[i] != QLatin1Char('\'') || !ReadQuotedText(text, i, QLatin1Char('\''), code))
            return fail();
        codes << code;
        skipBlanks();
        if (i < n) {
            if (text[i] != QLatin1Char(','))
                return fail();
            ++i;
            skipBlanks();
            if (i == n)
                return fail();
        }
    }
    return codes;
}

QString InventoryVariant()
{
    if (RProBuildVersion.left(3) == QLatin1String("9.3"))
        return QStringLiteral("sqlSelectInventoryOracle11");
    return LocalUPCExists ? QStringLiteral("sqlSelectInventory764") : QStringLiteral("sqlSelectInventory760");
}

QString ServiceInventorySql(const QString& AVariant)
{
    if (AVariant == QLatin1String("sqlSelectInventoryOracle11"))
        return QString::fromLatin1(SqlServiceOracle11);
    return QString::fromLatin1(AVariant == QLatin1String("sqlSelectInventory764") ? SqlService764 : SqlService760);
}

QString PreviewInventorySql(const QString& AVariant)
{
    if (AVariant == QLatin1String("sqlSelectInventoryOracle11"))
        return QString::fromLatin1(SqlPreviewOracle11);
    return QString::fromLatin1(AVariant == QLatin1String("sqlSelectInventory764") ? SqlPreview764 : SqlPreview760);
}

namespace {

// The steps both programs' inventory queries share; AStoreStep puts the store
// selection into the text or the parameters.
std::unique_ptr<TKestrelDataset> OpenInventory(TKestrelConnection* AConnection, int ASbsNo, const QString& AStoreText,
                                               vk::TDateTime ASince, const QString& AVendorFilter, bool AService)
{
    const char* area = "OpenQueryOnInventory";
    AppLogEnter(9, area);
    vk::AppLogValue(9, "ASbsNo", QString::number(ASbsNo), 20, Info, area);
    vk::AppLogValue(9, "AStoreNo", AStoreText, 20, Info, area);
    vk::AppLogValue(9, "ASince", DateTimeText(ASince), 20, Info, area);
    vk::AppLogValue(9, "AVendorFilter", AVendorFilter, 20, Info, area);
    try {
        AppLog(9, "Instantiating Oracle dataset", Info, area);
        auto query = std::make_unique<TKestrelDataset>(AConnection);
        if (RProSchemaVersion.isEmpty()) {
            AppLog(9, "Retrieving RPro version", Info, area);
            GetRProVersion(AConnection, RProSchemaVersion, RProBuildVersion);
        }
        AppLog(3, QStringLiteral("RPro version is \"%1\"").arg(RProBuildVersion), Info, area);
        const QString variant = InventoryVariant();
        AppLog(7, QStringLiteral("Using ") + variant, Info, area);
        QString sql = AService ? ServiceInventorySql(variant) : PreviewInventorySql(variant);

        const QStringList vendorCodes = AVendorFilter.isEmpty() ? QStringList() : ParseVendorFilter(AVendorFilter);
        if (!vendorCodes.isEmpty()) {
            AppLog(9, "Replacing VENDORFILTER with list of vendor codes", Info, area);
            sql.replace(QStringLiteral("[VENDORFILTER]"), VendorCondition(vendorCodes));
        } else {
            AppLog(9, "No vendor filters defined; removing VENDORFILTER", Info, area);
            sql.remove(QStringLiteral("[VENDORFILTER]"));
        }
        if (AService) {
            if (!IsStoreList(AStoreText))
                throw EInvalidQueryArgument(
                    QStringLiteral("The store list \"%1\" may hold only store numbers separated by commas").arg(AStoreText));
            AppLog(9, "Replacing STORELIST with list of store number", Info, area);
            sql.replace(QStringLiteral("[STORELIST]"), AStoreText);
        }
        AppLog(9, "Setting SQL", Info, area);
        query->SetSQL(sql);
        AppLog(9, "Setting subsidiary parameters", Info, area);
        for (const char* name : {"sbs_no1", "sbs_no2", "sbs_no3"})
            query->SetParam(QLatin1String(name), ASbsNo);
        if (!AService) {
            AppLog(9, "Setting store number parameter", Info, area);
            query->SetParam(QStringLiteral("store_no"), AStoreText.toInt());
        }
        BindVendorCodes(*query, vendorCodes);
        if (ConnectorSettings.Debug || (AService && DebugSwitch))
            AppLog(9, QStringLiteral("SQL: [") + sql + QLatin1Char(']'), Info, area);
        AppLog(9, "opening result set", Info, area);
        query->Open();
        AppLog(9, "result set open.", Info, area);
        AppLogExit(9, area);
        return query;
    } catch (const std::exception& e) {
        vk::AppLogExc(e, area);
        throw;
    }
}

std::unique_ptr<TKestrelDataset> OpenListQuery(TKestrelConnection* AConnection, const char* AArea, const QString& ASql,
                                               const std::function<void(TKestrelDataset&)>& ABind)
{
    AppLogEnter(9, AArea);
    try {
        auto query = std::make_unique<TKestrelDataset>(AConnection);
        if (RProSchemaVersion.isEmpty())
            GetRProVersion(AConnection, RProSchemaVersion, RProBuildVersion);
        query->SetSQL(ASql);
        if (ABind)
            ABind(*query);
        TOpenThread opener(query.get());
        opener.WaitFor();
        AppLogExit(9, AArea);
        return query;
    } catch (const std::exception& e) {
        vk::AppLogExc(e, AArea);
        throw;
    }
}

}  // namespace

std::unique_ptr<TKestrelDataset> OpenQueryOnInventory(TKestrelConnection* AConnection, int ASbsNo, const QString& AStoreNo,
                                                      vk::TDateTime ASince, const QString& AVendorFilter)
{
    return OpenInventory(AConnection, ASbsNo, AStoreNo, ASince, AVendorFilter, true);
}

std::unique_ptr<TKestrelDataset> OpenQueryOnInventory(TKestrelConnection* AConnection, int ASbsNo, int AStoreNo,
                                                      vk::TDateTime ASince, const QString& AVendorFilter)
{
    return OpenInventory(AConnection, ASbsNo, QString::number(AStoreNo), ASince, AVendorFilter, false);
}

std::unique_ptr<TKestrelDataset> OpenQueryOnStores(TKestrelConnection* AConnection)
{
    return OpenListQuery(AConnection, "OpenQueryOnStores", QLatin1String(SqlStores), {});
}

std::unique_ptr<TKestrelDataset> OpenQueryOnVendors(TKestrelConnection* AConnection, const QString& ALetter)
{
    // The letter reaches the database as a parameter, never as SQL text.
    QString sql = QLatin1String(SqlVendors);
    sql.replace(QStringLiteral("[VENDORCHARFILTER]"),
                ALetter.isEmpty() ? QStringLiteral(" ") : QStringLiteral("and vend_code like :vend_prefix "));
    return OpenListQuery(AConnection, "OpenQueryOnVendors", sql, [&ALetter](TKestrelDataset& AQuery) {
        if (!ALetter.isEmpty())
            AQuery.SetParam(QStringLiteral("vend_prefix"), ALetter + QLatin1Char('%'));
    });
}

// ----- TOpenThread ------------------------------------------------------------------------------------------

TOpenThread::TOpenThread(TKestrelDataset* AQry) : FQry(AQry)
{
    QueryOpening = true;
    FQry->Close();
    if (!FQry->FConnection) {
        Execute();  // logs that there is no session
        return;
    }
    FQry->FThread = FQry->FConnection->FThread;
    FCall = FQry->FThread->Post([this] { Execute(); });
}

TOpenThread::~TOpenThread()
{
    // The open refers to this object and the query: it must have ended.
    if (FCall && FQry->FThread) {
        try {
            FQry->FThread->Wait(*FCall);
        } catch (...) {
            // Execute lets nothing pass
        }
    }
}

// On the connection's thread.
void TOpenThread::Execute()
{
    FOpened = false;
    try {
        if (!FQry->FConnection)
            throw EDatabaseError(QStringLiteral("The database session is not connected"));
        FQry->OpenHere();
        FOpened = true;
    } catch (const std::exception& e) {
        vk::AppLogExc(e, "TOpenThread.Execute");
    }
    QueryOpening = false;
}

void TOpenThread::WaitFor()
{
    if (FCall) {
        while (!FQry->FThread->Done(*FCall)) {
            std::this_thread::yield();
            if (QCoreApplication::instance())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (!FQry->FThread->Done(*FCall))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FQry->FThread->Wait(*FCall);
        FCall.reset();
    }
    if (FOpened) {
        FOpened = false;
        try {
            FQry->TakeFetched();
        } catch (const std::exception& e) {
            vk::AppLogExc(e, "TOpenThread.Execute");
            FQry->Close();
        }
    } else {
        FQry->Close();
    }
}

}  // namespace kestrel
