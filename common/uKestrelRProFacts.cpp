#include "uKestrelRProFacts.h"

#include "uVkStepContext.h"

#include "uKestrelDataset.h"
#include "uVkLogging.h"

namespace kestrel {

using vk::AppLog;
using vk::AppLogEnter;
using vk::AppLogExit;
using vk::LogType::Info;

namespace {

// The order puts component 0 first; component 1 is used only when 0 has no row.
const char* const SqlVersion =
    "select v.component_type, v.version from version v where v.component_id in ( 0, 1 ) order by v.component_id";
const char* const SqlController = "select sbs_no as sbsno, store_no as storeno from controller where is_local=1";
// Oracle keeps unquoted names in upper case, hence the capitals. The join with all_tables leaves
// out views, and both catalog views list only what the session's user may access.
const char* const SqlLocalUpcColumn =
    "select col.column_name from sys.all_tab_columns col inner join sys.all_tables t on col.owner=t.owner and "
    "col.table_name=t.table_name where col.owner = 'CMS' and col.table_name = 'INVN_SBS' and col.column_name = "
    "'LOCAL_UPC' order by col.column_name";

}  // namespace

void GetRProVersion(TKestrelConnection* AConnection, QString& ASchemaVersion, QString& ABuildVersion)
{
    AppLogEnter(9, "GetRProVersion");
    vk::TStepContext steps{QStringLiteral("GetRProVersion")};  // a failure is the caller's to tell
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
    AppLogExit(9, "GetRProVersion");
}

void GetSbsAndStoreNo(TKestrelConnection* AConnection, int& ASbsNo, int& AStoreNo)
{
    AppLogEnter(9, "GetSbsAndStoreNo");
    vk::TStepContext steps{QStringLiteral("GetSbsAndStoreNo")};  // a failure is the caller's to tell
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
    AppLogExit(9, "GetSbsAndStoreNo");
}

bool DoesLocalUPCExist(TKestrelConnection* AConnection)
{
    AppLogEnter(9, "DoesLocalUPCExist");
    // A reference into the connection's facts, so the assignments below are what InventoryVariant
    // sees later.
    bool& exists = AConnection->Facts().LocalUpcExists;
    // Cleared first: if the query fails, the facts say "no column" rather than keep an earlier
    // answer.
    exists = false;
    try {
        TKestrelDataset query(AConnection);
        query.SetSQL(QLatin1String(SqlLocalUpcColumn));
        query.Open();
        // One row means the column exists; its content is not read.
        exists = !query.Eof();
        CloseQuietly(query);
    } catch (const std::exception& e) {
        throw EDatabaseNotReady(QStringLiteral("The database is not responding correctly: ") + vk::ExceptionMessage(e));
    }
    AppLogExit(9, "DoesLocalUPCExist");
    return exists;
}

}  // namespace kestrel
