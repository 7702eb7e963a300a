#pragma once
// The store grid of the configuration window: one row per store of Retail Pro
// with its client ID and e-mail address, and greyed rows for the stored
// mappings of stores Retail Pro does not list.

#include "uKestrelGridLists.h"
#include "uVkControlGrid.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace kestrel {

class TClientIDPanel;
struct TStoreRow;

class TClientIDGrid : public vk::TControlGrid {
public:
    explicit TClientIDGrid(QWidget* AParent = nullptr);

    // Called when the preview button of a row is clicked.
    std::function<void(TClientIDPanel*)> OnPreview;

    // Fills the grid with AStores, followed by greyed rows for the mappings of
    // AClientIDList ("sbs.store=ID;address") of stores Retail Pro does not
    // list; a stored key names a store as the service reads it ("1.001" is
    // store 1 of subsidiary 1). The client IDs typed into rows already shown
    // win over the stored ones.
    void ShowStores(const QVector<TStoreRow>& AStores, const QStringList& AClientIDList);
    // The rows as shown (texts untrimmed).
    QVector<TClientIDRow> Rows() const;
    TClientIDPanel* Row(int AIndex) const;
    // Whether the rows may be saved: a row that cannot be stored, or two
    // client IDs that would write one batch file, refuse (AShowGrid brings
    // the grid into view, the row gets the focus and a message says why); a
    // client ID that makes an odd file name asks the administrator.
    bool ConfirmForSave(const std::function<void()>& AShowGrid);
    // Gives the focus to the client ID box of the first row holding AClientID.
    void FocusClientID(const QString& AClientID);

private:
    void AddRowOfStoreNotInRetailPro(const TClientIDRow& ARow);
    void AddStoreRow(TClientIDPanel* ARow);
};

}  // namespace kestrel
