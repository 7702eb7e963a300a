#include "fKestrelClientIDGrid.h"

#include "uKestrelGridPanels.h"
#include "uKestrelBatchNames.h"
#include "uKestrelClientList.h"
#include "uKestrelListReads.h"
#include "uVkMessages.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

namespace kestrel {

TClientIDGrid::TClientIDGrid(QWidget* AParent) : vk::TControlGrid(AParent) { setObjectName(QStringLiteral("grdClientIDs")); }

TClientIDPanel* TClientIDGrid::Row(int AIndex) const { return static_cast<TClientIDPanel*>(GetPanel(AIndex)); }

QVector<TClientIDRow> TClientIDGrid::Rows() const
{
    QVector<TClientIDRow> rows;
    rows.reserve(PanelCount());
    for (int i = 0; i < PanelCount(); ++i) {
        const TClientIDPanel* panel = Row(i);
        rows.push_back({panel->lblSbsNo->text(), panel->lblStoreNo->text(), panel->edtClientID->text(), panel->edtEmailAddr->text()});
    }
    return rows;
}

void TClientIDGrid::ShowStores(const QVector<TStoreRow>& AStores, const QStringList& AClientIDList)
{
    // What was typed into rows already shown wins over the stored entries.
    QStringList typed;
    for (const TClientIDRow& row : Rows())
        typed << row.SbsNo + QLatin1Char('.') + row.StoreNo + QLatin1Char('=') + row.ClientID + QLatin1Char(';') + row.EmailAddr;
    BeginUpdate();
    const auto shownAtEnd = qScopeGuard([this] { EndUpdate(); });
    Clear();
    const QStringList& stored = typed.isEmpty() ? AClientIDList : typed;
    QStringList shown;  // "sbs.store" of the rows of Retail Pro's stores
    for (const TStoreRow& store : AStores) {
        shown << store.SbsNo + QLatin1Char('.') + store.StoreNo;
        QString clientID;
        QString emailAddr;
        FindClientID(stored, store.SbsNo, store.StoreNo, clientID, emailAddr);
        if (!typed.isEmpty() && clientID.isEmpty() && IndexOfName(typed, store.SbsNo + QLatin1Char('.') + store.StoreNo) < 0)
            FindClientID(AClientIDList, store.SbsNo, store.StoreNo, clientID, emailAddr);
        AddStoreRow(new TClientIDPanel(store.SbsNo, store.SbsName, store.StoreNo, store.StoreCode, store.StoreName, clientID, emailAddr));
    }
    AddRowsOfStoresNotInRetailPro(stored, shown);
}

// The mappings of stores Retail Pro does not list (any more) get rows of their
// own, so that Save writes exactly what the grid shows.
void TClientIDGrid::AddRowsOfStoresNotInRetailPro(const QStringList& AStored, const QStringList& AShown)
{
    for (const QString& entry : AStored) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? QString() : entry.left(eq).trimmed();
        if (name.isEmpty() || AShown.contains(name, Qt::CaseInsensitive))
            continue;
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        const QString sbsNo = dot < 0 ? QString() : name.left(dot);
        const QString storeNo = dot < 0 ? name : name.mid(dot + 1);
        QString clientID;
        QString emailAddr;
        FindClientID(AStored, sbsNo, storeNo, clientID, emailAddr);
        if (clientID.trimmed().isEmpty())
            continue;
        auto* row = new TClientIDPanel(sbsNo, QString(), storeNo, QString(), QString(), clientID, emailAddr);
        row->MarkNotInRetailPro();
        AddStoreRow(row);
    }
}

void TClientIDGrid::AddStoreRow(TClientIDPanel* ARow)
{
    connect(ARow->btnPreview, &QPushButton::clicked, this, [this, ARow] {
        if (OnPreview)
            OnPreview(ARow);
    });
    AddPanel(ARow);
}

void TClientIDGrid::FocusClientID(const QString& AClientID)
{
    for (int i = 0; i < PanelCount(); ++i) {
        TClientIDPanel* panel = Row(i);
        if (panel->edtClientID->text().trimmed().compare(AClientID, Qt::CaseInsensitive) == 0) {
            panel->edtClientID->setFocus();
            return;
        }
    }
}

bool TClientIDGrid::ConfirmForSave(const std::function<void()>& AShowGrid)
{
    QStringList problems;
    QStringList clientIDs;
    const QVector<TClientIDRow> rows = Rows();
    for (int i = 0; i < rows.size(); ++i) {
        const TClientIDRow& row = rows[i];
        const QString refusal = ClientIDRowProblem(row);
        if (!refusal.isEmpty()) {
            AShowGrid();
            Row(i)->edtClientID->setFocus();
            vk::ShowMessage(window(), QStringLiteral("Nothing was saved. ") + refusal);
            return false;
        }
        // Stores of one client share its batch.
        const QString clientID = row.ClientID.trimmed();
        if (clientID.isEmpty() || clientIDs.contains(clientID, Qt::CaseInsensitive))
            continue;
        clientIDs << clientID;
        const QString problem = BatchFileNameProblem(clientID);
        if (!problem.isEmpty())
            problems << problem + QLatin1Char('.');
    }
    // Two IDs of one batch file would send one client's stock under the other's name.
    const QVector<QStringList> collisions = BatchFileCollisions(clientIDs);
    if (!collisions.isEmpty()) {
        QStringList refusals;
        for (const QStringList& group : collisions)
            refusals << BatchFileCollisionMessage(group) + QLatin1Char('.');
        AShowGrid();
        FocusClientID(collisions.first().last());
        vk::ShowMessage(window(), QStringLiteral("Nothing was saved. ") + refusals.join(QLatin1Char('\n')) +
                                  QStringLiteral("\nGive each client its own ID."));
        return false;
    }
    // One batch reads the stores of one subsidiary.
    if (const QStringList mixed = MixedSubsidiaryRefusals(ClientIDEntries(rows, {})); !mixed.isEmpty()) {
        AShowGrid();
        vk::ShowMessage(window(), QStringLiteral("Nothing was saved. ") + mixed.join(QStringLiteral(".\n")) + QLatin1Char('.'));
        return false;
    }
    if (problems.isEmpty())
        return true;
    return vk::AskYesNo(window(), problems.join(QLatin1Char('\n')) + QStringLiteral("\n\nSave anyway?"));
}

}  // namespace kestrel
