#pragma once
// The two lists the configuration window's grids edit, in their stored form:
//   "clientids": subsidiary "." store "=" client ID ";" e-mail address
//   "vendors":   vendor code "=" a boolean text
// Names compare without regard to case, as the service reads them.

#include <QString>
#include <QStringList>
#include <QVector>

namespace kestrel {

struct TClientIDRow {
    QString SbsNo;
    QString StoreNo;
    QString ClientID;
    QString EmailAddr;
};

struct TVendorRow {
    QString VendCode;
    bool Selected = false;
};

// The client ID and e-mail address stored for a store ("1.3=12345;" or
// "1.3=12345"); both empty when the store has no entry.
void FindClientID(const QStringList& AClientIDList, const QString& ASbsNo, const QString& AStoreNo, QString& AClientID,
                  QString& AEmailAddr);
// The entries of the rows that have a client ID, in row order, texts trimmed,
// followed by the stored entries of stores that have no row.
QStringList ClientIDEntries(const QVector<TClientIDRow>& ARows, const QStringList& AStored);
// Why a row cannot be stored (a ";" or "|" would break the list), or "".
QString ClientIDRowProblem(const TClientIDRow& ARow);

// The value of a name in a "name=value" list, and whether it is there.
int IndexOfName(const QStringList& AList, const QString& AName);
// Carries the shown vendors' boxes into the list: an existing entry that
// differs from its box becomes True or False, a ticked vendor without entry is added as "=TRUE". The list
// ends sorted by entry text without regard to case.
void MergeVendorRows(QStringList& AVendorList, const QVector<TVendorRow>& ARows);
// Removes the entries whose value does not read true.
void DropUnselectedVendors(QStringList& AVendorList);
// True when the list selects the vendor.
bool VendorSelected(const QStringList& AVendorList, const QString& AVendCode);

}  // namespace kestrel
