#pragma once
// The rows of the window's store and vendor grids as the database gives them,
// read on any thread (the caller holds the session): the window fills its
// grids from them on its own thread.

#include <QString>
#include <QVector>

#include <functional>

namespace kestrel {

// An active store of Retail Pro.
struct TStoreRow {
    QString SbsNo;
    QString SbsName;
    QString StoreNo;
    QString StoreCode;
    QString StoreName;
};

// An active vendor of Retail Pro.
struct TVendorName {
    QString Code;
    QString Name;
};

class TKestrelConnection;
class TKestrelDatabase;
struct TConnectorSettings;

// The active stores, read through ASession.
QVector<TStoreRow> ReadStoreRows(TKestrelConnection* ASession);
// The vendors whose code starts with ALetter, read through ASession.
QVector<TVendorName> ReadVendorNames(TKestrelConnection* ASession, const QString& ALetter);

// What the configuration window reads as it opens.
struct TStartUpLists {
    bool Failed = false;  // a read failed (it is logged), and the reads after it were not made
    QString Reason;       // the failure's message
    bool StoresRead = false;
    bool VendorsRead = false;
    QVector<TStoreRow> Stores;
    QVector<TVendorName> Vendors;
};

// The start-up's reads: a session on ADatabase (support is told when none
// opens), the stores and, with the vendor filter on, the vendors of
// AVendorLetter (none when it is empty). ASay tells each step as it begins; a
// failure is logged under AArea. The session is released at the end.
TStartUpLists ReadStartUpLists(const TConnectorSettings& ASettings, TKestrelDatabase& ADatabase, bool AVendorFilters,
                               const QString& AVendorLetter, const QString& AArea,
                               const std::function<void(const QString&)>& ASay);

}  // namespace kestrel
