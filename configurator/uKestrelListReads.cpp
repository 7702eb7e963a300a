#include "uKestrelListReads.h"

#include "uKestrelConnectorSettings.h"
#include "uKestrelDatabase.h"
#include "uKestrelDataset.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uKestrelSupportNotices.h"
#include "uVkExcept.h"
#include "uVkLogging.h"

#include <QScopeGuard>

namespace kestrel {

QVector<TStoreRow> ReadStoreRows(TKestrelConnection* ASession)
{
    QVector<TStoreRow> rows;
    auto query = OpenQueryOnStores(ASession);
    for (; !query->Eof(); query->Next()) {
        auto text = [&query](const char* AName) { return query->FieldValue(QLatin1String(AName)).toString(); };
        rows.push_back({text("sbs_no"), text("sbs_name"), text("store_no"), text("store_code"), text("store_name")});
    }
    return rows;
}

QVector<TVendorName> ReadVendorNames(TKestrelConnection* ASession, const QString& ALetter)
{
    QVector<TVendorName> vendors;
    auto query = OpenQueryOnVendors(ASession, ALetter);
    for (; !query->Eof(); query->Next())
        vendors.push_back({query->FieldValue(QStringLiteral("vend_code")).toString(), query->FieldValue(QStringLiteral("vend_name")).toString()});
    return vendors;
}

TStartUpLists ReadStartUpLists(const TConnectorSettings& ASettings, TKestrelDatabase& ADatabase, bool AVendorFilters,
                               const QString& AVendorLetter, const QString& AArea,
                               const std::function<void(const QString&)>& ASay)
{
    TStartUpLists read;
    // Each failure is logged here; the window tells it once.
    auto attempt = [&read, &AArea](const std::function<void()>& AStep) {
        try {
            AStep();
        } catch (const std::exception& e) {
            vk::AppLogExc(e, AArea);
            read.Failed = true;
            read.Reason = vk::ExceptionMessage(e);
        }
        return !read.Failed;
    };
    if (!attempt([&] { GetSessionTellingSupport(TConnectorNotices(ASettings), ADatabase, ASettings.DbHostName); }))
        return read;
    const auto release = qScopeGuard([&AArea, &ADatabase] {
        try {
            ADatabase.ReleaseSession();
        } catch (const std::exception& e) {
            vk::LogSwallowed(AArea, "releasing the database session", e);
        }
    });
    ASay(QStringLiteral("Loading stores, please wait..."));
    if (!attempt([&] { read.Stores = ReadStoreRows(ADatabase.Session()); }))
        return read;
    read.StoresRead = true;
    if (!AVendorFilters)
        return read;
    ASay(QStringLiteral("Loading vendors, please wait..."));
    if (!AVendorLetter.isEmpty() && attempt([&] { read.Vendors = ReadVendorNames(ADatabase.Session(), AVendorLetter); }))
        read.VendorsRead = true;
    return read;
}

}  // namespace kestrel
