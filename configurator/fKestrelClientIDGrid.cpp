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
        rows.push_back({panel->lblSbsNo->text(), panel->lblStoreNo->text(), panel->edtClientID->text(), panel->edtEmailAddr->text(),
                        panel->StoredKey(), panel->StoredClientID(), panel->StoredEmailAddr()});
    }
    return rows;
}

void TClientIDGrid::ShowStores(const QVector<TStoreRow>& AStores, const QStringList& AClientIDList)
{
    // What was typed into rows already shown wins over the stored entries.
    const QVector<TClientIDRow> typed = Rows();
    const QVector<TClientIDRow> stored = StoredClientIDRows(AClientIDList);
    const QVector<TClientIDRow>& known = typed.isEmpty() ? stored : typed;
    QVector<bool> shown(known.size(), false);  // the known rows that are Retail Pro's stores
    BeginUpdate();
    const auto shownAtEnd = qScopeGuard([this] { EndUpdate(); });
    Clear();
    for (const TStoreRow& store : AStores) {
        TClientIDRow row;
        if (const int index = IndexOfStoreRow(known, store.SbsNo, store.StoreNo); index >= 0) {
            shown[index] = true;
            row = known[index];
        } else if (const int storedIndex = IndexOfStoreRow(stored, store.SbsNo, store.StoreNo); storedIndex >= 0) {
            row = stored[storedIndex];
        }
        auto* panel = new TClientIDPanel(store.SbsNo, store.SbsName, store.StoreNo, store.StoreCode, store.StoreName, row.ClientID,
                                         row.EmailAddr);
        panel->SetStoredEntry(row.StoredKey, row.StoredClientID, row.StoredEmailAddr);
        AddStoreRow(panel);
    }
    // The mappings of stores Retail Pro does not list (any more) get rows of
    // their own, so that Save writes exactly what the grid shows.
    for (int i = 0; i < known.size(); ++i)
        if (!shown[i] && !known[i].ClientID.trimmed().isEmpty())
            AddRowOfStoreNotInRetailPro(known[i]);
}

void TClientIDGrid::AddRowOfStoreNotInRetailPro(const TClientIDRow& ARow)
{
    auto* row = new TClientIDPanel(ARow.SbsNo, QString(), ARow.StoreNo, QString(), QString(), ARow.ClientID, ARow.EmailAddr);
    row->SetStoredEntry(ARow.StoredKey, ARow.StoredClientID, ARow.StoredEmailAddr);
    row->MarkNotInRetailPro();
    AddStoreRow(row);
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
