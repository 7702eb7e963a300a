#include "uKestrelListReads.h"

#include "uKestrelDataset.h"
#include "uKestrelRPro9ConnectorSQLs.h"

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

}  // namespace kestrel
