#include "uKestrelRPro9ConnectorSQLs.h"

#include "uVkStepContext.h"

#include "uKestrelConnectionThread.h"
#include "uKestrelConfigStore.h"
#include "uVkLogging.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>


namespace kestrel {

using vk::AppLog;
using vk::AppLogEnter;
using vk::AppLogExit;
using vk::LogType::Info;

namespace {

// One of the inventory texts compiled in from common/sql/.
QString SqlText(const QByteArray& AName)
{
    // The name carries no path or ending: "service_764" opens ":/sql/service_764.sql".
    QFile file(QStringLiteral(":/sql/%1.sql").arg(QLatin1String(AName)));
    if (!file.open(QIODevice::ReadOnly))
        throw EDatabaseError(QStringLiteral("The query text %1.sql is missing from the program").arg(QLatin1String(AName)));
    return QString::fromUtf8(file.readAll()).trimmed();
}

// The inner join leaves out a store whose subsidiary has no row of its own.
const char* const SqlStores =
    "select st.sbs_no as sbs_no, st.store_no as store_no, st.store_code as store_code, st.store_name as store_name, "
    "sbs.sbs_name as sbs_name from store st join subsidiary sbs on sbs.sbs_no=st.sbs_no where st.active=1 order by "
    "st.sbs_no asc, st.store_no asc";
// A null in archived counts as not archived. The marker is followed directly by "and", so whatever
// replaces it must end with a blank.
const char* const SqlVendors =
    "select distinct * from vendor where active=1 [VENDORCHARFILTER]and ( ( archived is null ) or ( archived=0 ) ) "
    "order by vend_code";

QString DateTimeText(vk::TDateTime AValue)
{
    // Without an AM/PM mark in the format, hh counts 24 hours: five past two in the afternoon
    // gives 14:05:00. The text is for the log only.
    return vk::DateTimeToQt(AValue).toString(QStringLiteral("MM/dd/yyyy hh:mm:ss"));
}

// Text of the vendor condition with one parameter per code, and the binding of the codes.
QString VendorCondition(const QStringList& ACodes)
{
    // Two codes give " and vend_code in (:vendor_code1,:vendor_code2) ". An empty list would give
    // "in ()", which is not valid SQL, so the caller removes the marker instead.
    QStringList names;
    for (qsizetype i = 0; i < ACodes.size(); ++i)
        names << QStringLiteral(":vendor_code%1").arg(i + 1);
    return QStringLiteral(" and vend_code in (") + names.join(QLatin1Char(',')) + QStringLiteral(") ");
}

void BindVendorCodes(TKestrelDataset& AQuery, const QStringList& ACodes)
{
    // Numbered from 1 exactly as in VendorCondition; the two loops must change together, or a code
    // is bound to a name the text does not have.
    for (qsizetype i = 0; i < ACodes.size(); ++i)
        AQuery.SetParam(QStringLiteral(":vendor_code%1").arg(i + 1), ACodes[i]);
}

}  // namespace

// ----- inventory ----------------------------------------------------------------------------------------

bool IsStoreList(const QString& AStoreNo)
{
    // This check is what lets the list go into the SQL as plain text. "1, 2,3" passes; "", "1,,2"
    // and "1;2" do not. Nine digits at most keep a number within a 32-bit int (999999999 is below
    // 2147483647).
    static const QRegularExpression list(QStringLiteral(R"(^\s*\d{1,9}(\s*,\s*\d{1,9})*\s*$)"));
    return list.match(AStoreNo).hasMatch();
}

QStringList ParseVendorFilter(const QString& AVendorFilter)
{
    // Walks the text with one index that the lambdas share: blanks, a quoted code, blanks, then a
    // comma or the end. An empty or blank text gives an empty list, not an error.
    QStringList codes;
    const QString text = AVendorFilter;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Throws on every call; the return type is there only so that "return fail()" fits the
    // function.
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
        // ReadQuotedText gets the index by name and is relied on to leave it behind the closing
        // quote, where the search for the comma goes on.
        if (text[i] != QLatin1Char('\'') || !ReadQuotedText(text, i, QLatin1Char('\''), code))
            return fail();
        codes << code;
        skipBlanks();
        if (i < n) {
            if (text[i] != QLatin1Char(','))
                return fail();
            ++i;
            skipBlanks();
            // A comma promises another code, so "'A1'," is refused here; without this test the
            // loop would simply end and accept it.
            if (i == n)
                return fail();
        }
    }
    return codes;
}

QString InventoryVariant(const TRProFacts& AFacts)
{
    // A build such as "9.3.1" takes the Oracle 11 text whatever LocalUpcExists says. For other
    // builds the flag decides, so DoesLocalUPCExist has to have run on this connection first;
    // OpenInventory reads the versions itself but not this flag.
    if (AFacts.BuildVersion.left(3) == QLatin1String("9.3"))
        return QStringLiteral("sqlSelectInventoryOracle11");
    return AFacts.LocalUpcExists ? QStringLiteral("sqlSelectInventory764") : QStringLiteral("sqlSelectInventory760");
}

namespace {

// The file name ending of a variant: "oracle11", "764" or "760".
const char* VariantFileSuffix(const QString& AVariant)
{
    // A name that is neither of the two compared here falls to "760", so a new variant needs its
    // own test.
    if (AVariant == QLatin1String("sqlSelectInventoryOracle11"))
        return "oracle11";
    return AVariant == QLatin1String("sqlSelectInventory764") ? "764" : "760";
}

}  // namespace

QString ServiceInventorySql(const QString& AVariant)
{
    return SqlText(QByteArray("service_") + VariantFileSuffix(AVariant));
}

QString PreviewInventorySql(const QString& AVariant)
{
    return SqlText(QByteArray("preview_") + VariantFileSuffix(AVariant));
}

namespace {

// The steps both programs' inventory queries share; AStoreStep puts the store
// selection into the text or the parameters.
std::unique_ptr<TKestrelDataset> OpenInventory(TKestrelConnection* AConnection, int ASbsNo, const QString& AStoreText,
                                               vk::TDateTime ASince, const QString& AVendorFilter, bool AService, bool ALogSql)
{
    const char* area = "OpenQueryOnInventory";
    AppLogEnter(9, area);
    vk::AppLogValue(9, "ASbsNo", QString::number(ASbsNo), 20, Info, area);
    vk::AppLogValue(9, "AStoreNo", AStoreText, 20, Info, area);
    vk::AppLogValue(9, "ASince", DateTimeText(ASince), 20, Info, area);
    vk::AppLogValue(9, "AVendorFilter", AVendorFilter, 20, Info, area);
    vk::TStepContext steps{QLatin1String(area)};  // a failure is the caller's to tell
    AppLog(9, "Instantiating Oracle dataset", Info, area);
    auto query = std::make_unique<TKestrelDataset>(AConnection);
    TRProFacts& facts = AConnection->Facts();
    if (facts.SchemaVersion.isEmpty()) {
        AppLog(9, "Retrieving RPro version", Info, area);
        GetRProVersion(AConnection, facts.SchemaVersion, facts.BuildVersion);
    }
    AppLog(3, QStringLiteral("RPro version is \"%1\"").arg(facts.BuildVersion), Info, area);
    const QString variant = InventoryVariant(facts);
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
    if (ALogSql)
        AppLog(9, QStringLiteral("SQL: [") + sql + QLatin1Char(']'), Info, area);
    AppLog(9, "opening result set", Info, area);
    query->Open();
    AppLog(9, "result set open.", Info, area);
    AppLogExit(9, area);
    return query;
}

// Opens a list of stores or vendors (AWhat); raises EDatabaseError with the cause.
std::unique_ptr<TKestrelDataset> OpenListQuery(TKestrelConnection* AConnection, const char* AArea, const char* AWhat, const QString& ASql,
                                               const std::function<void(TKestrelDataset&)>& ABind)
{
    // Whatever goes wrong, reading the version included, reaches the caller as one EDatabaseError
    // that names AWhat and carries the cause.
    AppLogEnter(9, AArea);
    try {
        auto query = std::make_unique<TKestrelDataset>(AConnection);
        TRProFacts& facts = AConnection->Facts();
        if (facts.SchemaVersion.isEmpty())
            GetRProVersion(AConnection, facts.SchemaVersion, facts.BuildVersion);
        query->SetSQL(ASql);
        // Empty for the stores, whose text has no parameters.
        if (ABind)
            ABind(*query);
        // Declared after the query, so it is destroyed first. Its destructor waits for an open
        // still under way, which keeps the dataset alive as long as the other thread uses it.
        TOpenThread opener(query.get());
        opener.WaitFor();
        AppLogExit(9, AArea);
        return query;
    } catch (const std::exception& e) {
        vk::AppLogExc(e, AArea);
        throw EDatabaseError(QStringLiteral("The %1 could not be read from the Retail Pro database: %2").arg(QLatin1String(AWhat), vk::ExceptionMessage(e)));
    }
}

}  // namespace

std::unique_ptr<TKestrelDataset> OpenQueryOnInventory(TKestrelConnection* AConnection, int ASbsNo, const QString& AStoreNo,
                                                      vk::TDateTime ASince, const QString& AVendorFilter, bool ALogSql)
{
    // The flag true selects the service's text, with the store list placed in the SQL.
    return OpenInventory(AConnection, ASbsNo, AStoreNo, ASince, AVendorFilter, true, ALogSql);
}

std::unique_ptr<TKestrelDataset> OpenQueryOnInventory(TKestrelConnection* AConnection, int ASbsNo, int AStoreNo,
                                                      vk::TDateTime ASince, const QString& AVendorFilter, bool ALogSql)
{
    // The flag false selects the preview's text, with the one store bound as a parameter.
    return OpenInventory(AConnection, ASbsNo, QString::number(AStoreNo), ASince, AVendorFilter, false, ALogSql);
}

std::unique_ptr<TKestrelDataset> OpenQueryOnStores(TKestrelConnection* AConnection)
{
    return OpenListQuery(AConnection, "OpenQueryOnStores", "stores", QLatin1String(SqlStores), {});
}

std::unique_ptr<TKestrelDataset> OpenQueryOnVendors(TKestrelConnection* AConnection, const QString& ALetter)
{
    // The letter reaches the database as a parameter, never as SQL text.
    QString sql = QLatin1String(SqlVendors);
    // Both replacements end with a blank to keep the following "and" apart; without it the
    // parameter would read ":vend_prefixand".
    sql.replace(QStringLiteral("[VENDORCHARFILTER]"),
                ALetter.isEmpty() ? QStringLiteral(" ") : QStringLiteral("and vend_code like :vend_prefix "));
    // Capturing ALetter by reference is sound because OpenListQuery calls the binding before it
    // returns. The letter "A" is bound as "A%".
    return OpenListQuery(AConnection, "OpenQueryOnVendors", "vendors", sql, [&ALetter](TKestrelDataset& AQuery) {
        if (!ALetter.isEmpty())
            AQuery.SetParam(QStringLiteral("vend_prefix"), ALetter + QLatin1Char('%'));
    });
}

// ----- TOpenThread ------------------------------------------------------------------------------------------

TOpenThread::TOpenThread(TKestrelDataset* AQry) : FQry(AQry)
{
    FQry->Close();
    // With no connection there is no thread to post to. Execute runs right here and only records
    // the error; FCall stays null, so WaitFor raises it without waiting.
    if (!FQry->FConnection) {
        Execute();  // logs that there is no session
        return;
    }
    // Set before the call is posted, since WaitFor and the destructor wait through the query's own
    // FThread.
    FQry->FThread = FQry->FConnection->FThread;
    FCall = FQry->FThread->Post([this] { Execute(); });
}

TOpenThread::~TOpenThread()
{
    // The open refers to this object and the query: it must have ended.
    if (FCall && FQry->FThread) {
        // An exception leaving a destructor would end the program.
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
    // Nothing may be thrown out of here: a failure is kept as text in FError, and WaitFor raises
    // it on the waiting thread.
    FOpened = false;
    FError.clear();
    try {
        if (!FQry->FConnection)
            throw EDatabaseError(QStringLiteral("The database session is not connected"));
        FQry->OpenHere();
        FOpened = true;
    } catch (const std::exception& e) {
        FError = vk::ExceptionMessage(e);
    }
}

void TOpenThread::WaitFor()
{
    // Call it once per open: success clears FOpened, so a second call would take the failure path
    // and close the query.
    if (FCall) {
        FQry->FThread->Wait(*FCall);
        // Marks the wait as done, so that the destructor does not wait again.
        FCall.reset();
    }
    if (FOpened) {
        FOpened = false;
        try {
            FQry->TakeFetched();
            return;
        } catch (const std::exception& e) {
            // A failure in TakeFetched ends like a failed open: the query is closed and the cause
            // raised below.
            FError = vk::ExceptionMessage(e);
        }
    }
    FQry->Close();
    throw EDatabaseError(FError);
}

}  // namespace kestrel
