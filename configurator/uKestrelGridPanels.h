#pragma once
// The rows of the configuration window's two grids: one Retail Pro store with
// its Kestrel client ID and e-mail address, one vendor with its selection.
// Each row places its controls in the columns below, which the window's
// column headers use too, so that headers and rows line up.

#include "uVkControlGrid.h"

#include <QString>
#include <QVector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrel {

struct TGridColumn {
    const char* Name;  // the control's name
    int Left;
    int Width;
};

// Subsidiary number and name, store number, code and name, client ID, e-mail, Preview.
const QVector<TGridColumn>& ClientIDColumns();
// Vendor code, vendor name, the selection box.
const QVector<TGridColumn>& VendorColumns();
// The column of that control name.
const TGridColumn& GridColumn(const QVector<TGridColumn>& AColumns, const char* AName);
// The height of a row.
int GridRowHeight();

class TClientIDPanel : public vk::TControlPanel {
public:
    TClientIDPanel(const QString& ASbsNo, const QString& ASbsName, const QString& AStoreNo, const QString& AStoreCode,
                   const QString& AStoreName, const QString& AClientID, const QString& AEmailAddr);

    // A stored mapping of a store that is not among the active stores of
    // Retail Pro (closed, or gone): shown greyed so that it can be seen and
    // cleared; no preview.
    void MarkNotInRetailPro();
    bool NotInRetailPro() const { return FNotInRetailPro; }
    // The stored entry the row was filled from (its key as the file spells
    // it, its client ID and address): Save keeps that key while the row is
    // left as it was.
    void SetStoredEntry(const QString& AKey, const QString& AClientID, const QString& AEmailAddr);
    QString StoredKey() const { return FStoredKey; }
    QString StoredClientID() const { return FStoredClientID; }
    QString StoredEmailAddr() const { return FStoredEmailAddr; }

    QLabel* lblSbsNo;
    QLabel* lblSbsName;
    QLabel* lblStoreNo;
    QLabel* lblStoreCode;
    QLabel* lblStoreName;
    QLineEdit* edtClientID;
    QLineEdit* edtEmailAddr;
    QPushButton* btnPreview;

private:
    bool FNotInRetailPro = false;
    QString FStoredKey;
    QString FStoredClientID;
    QString FStoredEmailAddr;
};

class TVendorPanel : public vk::TControlPanel {
public:
    TVendorPanel(const QString& AVendCode, const QString& AVendName, bool ASelected);

    QLabel* lblVendCode;
    QLabel* lblVendName;
    QCheckBox* cbSelected;
};

}  // namespace kestrel
