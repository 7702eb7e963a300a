#pragma once
// The queries on the Retail Pro database: inventory (the service's and the
// configurator's preview), stores and vendors. The inventory texts come in
// three variants (Oracle 11, Retail Pro 7.64 and later, 7.60), kept as .sql
// files beside this unit and compiled in as resources.

#include "uKestrelConnection.h"
#include "uKestrelDataset.h"
#include "uKestrelOdbcConnectionString.h"
#include "uKestrelRProFacts.h"
#include "uKestrelDatabase.h"
#include "uVkDateTime.h"
#include "uVkExcept.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kestrel {

// A store list or vendor filter that is not what the queries accept.
class EInvalidQueryArgument : public vk::Exception {
public:
    using vk::Exception::Exception;
};

// True for "n" or "n,n,..." (store numbers only, blanks allowed).
bool IsStoreList(const QString& AStoreNo);
// The codes of a vendor filter text "'A1','B2'" (quotes doubled inside a code);
// raises EInvalidQueryArgument for any other text.
QStringList ParseVendorFilter(const QString& AVendorFilter);

// The service's query: one row per item, quantities summed over the stores of
// AStoreNo ("1,2,3"). The vendor codes go to the database as parameters.
// ALogSql: the SQL text goes to the log (level 9), for the debug settings.
std::unique_ptr<TKestrelDataset> OpenQueryOnInventory(TKestrelConnection* AConnection, int ASbsNo, const QString& AStoreNo,
                                                      vk::TDateTime ASince, const QString& AVendorFilter, bool ALogSql = false);
// The configurator's query: one row per item of one store.
std::unique_ptr<TKestrelDataset> OpenQueryOnInventory(TKestrelConnection* AConnection, int ASbsNo, int AStoreNo,
                                                      vk::TDateTime ASince, const QString& AVendorFilter, bool ALogSql = false);

// The active stores, and the active, not archived vendors (all of them, or
// those whose code begins with ALetter). Opened on the connection's thread
// (TOpenThread); read on the calling thread. Raise EDatabaseError ("The stores could not be read
// from the Retail Pro database: " and the cause) when the list does not open.
std::unique_ptr<TKestrelDataset> OpenQueryOnStores(TKestrelConnection* AConnection);
std::unique_ptr<TKestrelDataset> OpenQueryOnVendors(TKestrelConnection* AConnection, const QString& ALetter);

// The open of a query on its connection's thread. A failed open leaves the query closed and
// raises its cause from WaitFor.
class TOpenThread {
public:
    explicit TOpenThread(TKestrelDataset* AQry);
    ~TOpenThread();
    TOpenThread(const TOpenThread&) = delete;
    TOpenThread& operator=(const TOpenThread&) = delete;
    // Waits for the open to end; raises EDatabaseError with the cause when the statement did not open.
    void WaitFor();

private:
    void Execute();
    TKestrelDataset* FQry;
    std::shared_ptr<TConnectionCall> FCall;
    bool FOpened = false;  // written by Execute, read once the open has ended
    QString FError;        // what stopped the open, likewise
};

// The SQL texts of the inventory queries, by variant name.
QString ServiceInventorySql(const QString& AVariant);
QString PreviewInventorySql(const QString& AVariant);
// The variant for the facts read: "sqlSelectInventoryOracle11", "...764" or "...760".
QString InventoryVariant(const TRProFacts& AFacts);

}  // namespace kestrel
