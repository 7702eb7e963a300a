#pragma once
// The rows of the window's store and vendor grids as the database gives them,
// read on any thread (the caller holds the session): the window fills its
// grids from them on its own thread.

#include <QString>
#include <QVector>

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

// The active stores, read through ASession.
QVector<TStoreRow> ReadStoreRows(TKestrelConnection* ASession);
// The vendors whose code starts with ALetter, read through ASession.
QVector<TVendorName> ReadVendorNames(TKestrelConnection* ASession, const QString& ALetter);

}  // namespace kestrel
