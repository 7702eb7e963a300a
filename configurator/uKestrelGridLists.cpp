#include "uKestrelGridLists.h"

#include "uKestrelConfigStore.h"

#include <algorithm>

namespace kestrel {

namespace {

QString NameOf(const QString& AEntry)
{
    const qsizetype eq = AEntry.indexOf(QLatin1Char('='));
    return eq < 0 ? AEntry : AEntry.left(eq);
}

QString ValueOf(const QString& AEntry)
{
    const qsizetype eq = AEntry.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : AEntry.mid(eq + 1);
}

// One part of a store key: as numbers when both are ("001" is "1", as the
// inventory query reads the number), else as text without regard to case.
bool SamePart(const QString& A, const QString& B)
{
    bool aNumber = false;
    bool bNumber = false;
    const qlonglong a = A.trimmed().toLongLong(&aNumber);
    const qlonglong b = B.trimmed().toLongLong(&bNumber);
    return aNumber && bNumber ? a == b : A.trimmed().compare(B.trimmed(), Qt::CaseInsensitive) == 0;
}

int IndexOfStore(const QStringList& AList, const QString& ASbsNo, const QString& AStoreNo)
{
    for (int i = 0; i < AList.size(); ++i)
        if (KeyNamesStore(NameOf(AList[i]), ASbsNo, AStoreNo))
            return i;
    return -1;
}

// "sbs.store" split at its first dot (a key without one is a store number alone).
std::pair<QString, QString> KeyParts(const QString& AKey)
{
    const QString key = AKey.trimmed();
    const qsizetype dot = key.indexOf(QLatin1Char('.'));
    return dot < 0 ? std::pair{QString(), key} : std::pair{key.left(dot), key.mid(dot + 1)};
}

QString RowKey(const TClientIDRow& ARow) { return ARow.SbsNo.trimmed() + QLatin1Char('.') + ARow.StoreNo.trimmed(); }

bool LeftAsFilled(const TClientIDRow& ARow)
{
    return !ARow.StoredKey.isEmpty() && ARow.ClientID.trimmed() == ARow.StoredClientID.trimmed() &&
           ARow.EmailAddr.trimmed() == ARow.StoredEmailAddr.trimmed();
}

}  // namespace

int IndexOfName(const QStringList& AList, const QString& AName)
{
    for (int i = 0; i < AList.size(); ++i)
        if (NameOf(AList[i]).compare(AName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool KeyNamesStore(const QString& AKey, const QString& ASbsNo, const QString& AStoreNo)
{
    const auto [sbsNo, storeNo] = KeyParts(AKey);
    return SamePart(sbsNo, ASbsNo) && SamePart(storeNo, AStoreNo);
}

void FindClientID(const QStringList& AClientIDList, const QString& ASbsNo, const QString& AStoreNo, QString& AClientID,
                  QString& AEmailAddr, QString* AStoredKey)
{
    AClientID.clear();
    AEmailAddr.clear();
    if (AStoredKey)
        AStoredKey->clear();
    const int index = IndexOfStore(AClientIDList, ASbsNo, AStoreNo);
    if (index < 0)
        return;
    const QString value = ValueOf(AClientIDList[index]);
    const qsizetype semicolon = value.indexOf(QLatin1Char(';'));
    AClientID = semicolon < 0 ? value : value.left(semicolon);
    AEmailAddr = semicolon < 0 ? QString() : value.mid(semicolon + 1);
    if (AStoredKey)
        *AStoredKey = NameOf(AClientIDList[index]).trimmed();
}

QVector<TClientIDRow> StoredClientIDRows(const QStringList& AClientIDList)
{
    QVector<TClientIDRow> rows;
    for (const QString& entry : AClientIDList) {
        if (!entry.contains(QLatin1Char('=')) || NameOf(entry).trimmed().isEmpty())
            continue;
        const auto [sbsNo, storeNo] = KeyParts(NameOf(entry));
        if (IndexOfStoreRow(rows, sbsNo, storeNo) >= 0)
            continue;  // a second entry of one store: the first is the one read
        TClientIDRow row{sbsNo, storeNo, {}, {}, {}, {}, {}};
        FindClientID(AClientIDList, sbsNo, storeNo, row.ClientID, row.EmailAddr, &row.StoredKey);
        row.StoredClientID = row.ClientID;
        row.StoredEmailAddr = row.EmailAddr;
        rows.push_back(row);
    }
    return rows;
}

int IndexOfStoreRow(const QVector<TClientIDRow>& ARows, const QString& ASbsNo, const QString& AStoreNo)
{
    for (int i = 0; i < ARows.size(); ++i)
        if (SamePart(ARows[i].SbsNo, ASbsNo) && SamePart(ARows[i].StoreNo, AStoreNo))
            return i;
    return -1;
}

QStringList ClientIDEntries(const QVector<TClientIDRow>& ARows, const QStringList& AStored)
{
    QStringList entries;
    QVector<TClientIDRow> written;
    for (const TClientIDRow& row : ARows) {
        const QString clientID = row.ClientID.trimmed();
        if (clientID.isEmpty() || IndexOfStoreRow(written, row.SbsNo, row.StoreNo) >= 0)
            continue;
        written.push_back(row);
        // An untouched row keeps the key the file gave it ("1.001").
        const QString key = LeftAsFilled(row) ? row.StoredKey : RowKey(row);
        entries << key + QLatin1Char('=') + clientID + QLatin1Char(';') + row.EmailAddr.trimmed();
    }
    // Stores the grid does not show (closed or gone from the database) keep their entries.
    for (const QString& entry : AStored) {
        const auto [sbsNo, storeNo] = KeyParts(NameOf(entry));
        if (IndexOfStoreRow(ARows, sbsNo, storeNo) >= 0)
            continue;
        entries << entry;
    }
    return entries;
}

QString ClientIDRowProblem(const TClientIDRow& ARow)
{
    static const QString breaking = QStringLiteral(";|");
    auto breaks = [](const QString& AText) {
        return std::any_of(AText.begin(), AText.end(), [](QChar c) { return breaking.contains(c); });
    };
    const QString store = ARow.SbsNo.trimmed() + QLatin1Char('.') + ARow.StoreNo.trimmed();
    if (breaks(ARow.ClientID))
        return QStringLiteral("The client ID of store %1 may not hold \";\" or \"|\".").arg(store);
    if (breaks(ARow.EmailAddr))
        return QStringLiteral("The email address of store %1 may not hold \";\" or \"|\"; enter one address.").arg(store);
    return {};
}

void MergeVendorRows(QStringList& AVendorList, const QVector<TVendorRow>& ARows)
{
    for (const TVendorRow& row : ARows) {
        const int index = IndexOfName(AVendorList, row.VendCode);
        // An entry that already says what the box says keeps its text.
        if (index >= 0 && TextToBoolean(ValueOf(AVendorList[index])) != row.Selected)
            AVendorList[index] = NameOf(AVendorList[index]) + QLatin1Char('=') +
                                 (row.Selected ? QStringLiteral("True") : QStringLiteral("False"));
        else if (index < 0 && row.Selected)
            AVendorList << row.VendCode + QStringLiteral("=TRUE");
    }
    std::stable_sort(AVendorList.begin(), AVendorList.end(),
                     [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
}

void DropUnselectedVendors(QStringList& AVendorList)
{
    for (qsizetype i = AVendorList.size() - 1; i >= 0; --i)
        if (!TextToBoolean(ValueOf(AVendorList[i])))
            AVendorList.removeAt(i);
}

bool VendorSelected(const QStringList& AVendorList, const QString& AVendCode)
{
    const int index = IndexOfName(AVendorList, AVendCode);
    return index >= 0 && TextToBoolean(ValueOf(AVendorList[index]));
}

}  // namespace kestrel
