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

QVector<TStoreRow> ReadStoreRows();
// The vendors whose code starts with ALetter.
QVector<TVendorName> ReadVendorNames(const QString& ALetter);

}  // namespace kestrel
