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
    // The stored entry the row was filled from: its key as the file spells it
    // ("1.001") and its client ID and address; all empty when it had none.
    QString StoredKey;
    QString StoredClientID;
    QString StoredEmailAddr;
};

struct TVendorRow {
    QString VendCode;
    bool Selected = false;
};

// Whether the key "sbs.store" of an entry names the store: each part as a
// number when both are numbers ("1.001" is store 1 of subsidiary 1, as the
// service's query reads it), else as text without regard to case.
bool KeyNamesStore(const QString& AKey, const QString& ASbsNo, const QString& AStoreNo);
// The client ID and e-mail address stored for a store ("1.3=12345;" or
// "1.3=12345"); both empty when the store has no entry. The first entry that
// names the store counts; AStoredKey, when given, gets its key as stored.
void FindClientID(const QStringList& AClientIDList, const QString& ASbsNo, const QString& AStoreNo, QString& AClientID,
                  QString& AEmailAddr, QString* AStoredKey = nullptr);
// The stored entries as rows (the first entry of each store only), each
// remembering its entry.
QVector<TClientIDRow> StoredClientIDRows(const QStringList& AClientIDList);
// The index of the first row of the store in ARows, or -1.
int IndexOfStoreRow(const QVector<TClientIDRow>& ARows, const QString& ASbsNo, const QString& AStoreNo);
// The entries of the rows that have a client ID, in row order, texts trimmed,
// followed by the stored entries of stores that have no row. A row left as
// it was filled keeps its stored key; one entry per store at most.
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
