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

}  // namespace

int IndexOfName(const QStringList& AList, const QString& AName)
{
    for (int i = 0; i < AList.size(); ++i)
        if (NameOf(AList[i]).compare(AName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void FindClientID(const QStringList& AClientIDList, const QString& ASbsNo, const QString& AStoreNo, QString& AClientID,
                  QString& AEmailAddr)
{
    AClientID.clear();
    AEmailAddr.clear();
    const int index = IndexOfName(AClientIDList, ASbsNo + QLatin1Char('.') + AStoreNo);
    if (index < 0)
        return;
    const QString value = ValueOf(AClientIDList[index]);
    const qsizetype semicolon = value.indexOf(QLatin1Char(';'));
    AClientID = semicolon < 0 ? value : value.left(semicolon);
    AEmailAddr = semicolon < 0 ? QString() : value.mid(semicolon + 1);
}

QStringList ClientIDEntries(const QVector<TClientIDRow>& ARows, const QStringList& AStored)
{
    QStringList entries;
    for (const TClientIDRow& row : ARows) {
        const QString clientID = row.ClientID.trimmed();
        if (!clientID.isEmpty())
            entries << row.SbsNo.trimmed() + QLatin1Char('.') + row.StoreNo.trimmed() + QLatin1Char('=') + clientID +
                           QLatin1Char(';') + row.EmailAddr.trimmed();
    }
    // Stores the grid does not show (closed or gone from the database) keep their entries.
    for (const QString& entry : AStored) {
        const QString name = NameOf(entry);
        const bool shown = std::any_of(ARows.begin(), ARows.end(), [&name](const TClientIDRow& ARow) {
            return (ARow.SbsNo.trimmed() + QLatin1Char('.') + ARow.StoreNo.trimmed()).compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!shown)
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
