#include "uKestrelGridPanels.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace kestrel {

namespace {

constexpr int RowHeight = 30;
constexpr int ControlHeight = 24;
constexpr int ControlTop = (RowHeight - ControlHeight) / 2;

// Lays the columns side by side, 6 pixels apart, from the left edge.
QVector<TGridColumn> Columns(std::initializer_list<std::pair<const char*, int>> AWidths)
{
    QVector<TGridColumn> columns;
    int left = 6;
    for (const auto& [name, width] : AWidths) {
        columns.push_back({name, left, width});
        left += width + 6;
    }
    return columns;
}

// Puts AControl (made with AParent as parent) into its column.
template <typename T>
T* Place(T* AControl, const QVector<TGridColumn>& AColumns, const char* AName)
{
    const TGridColumn& column = GridColumn(AColumns, AName);
    AControl->setObjectName(QLatin1String(AName));
    AControl->setGeometry(column.Left, ControlTop, column.Width, ControlHeight);
    return AControl;
}

// A label that shows its whole text as a hint when the column cuts it.
QLabel* TextLabel(QWidget* AParent, const QString& AText, bool AHint)
{
    auto* label = new QLabel(AText, AParent);
    label->setTextFormat(Qt::PlainText);
    if (AHint)
        label->setToolTip(AText);
    return label;
}

}  // namespace

const QVector<TGridColumn>& ClientIDColumns()
{
    static const QVector<TGridColumn> columns = Columns({{"lblSbsNo", 32},
                                                         {"lblSbsName", 112},
                                                         {"lblStoreNo", 32},
                                                         {"lblStoreCode", 56},
                                                         {"lblStoreName", 150},
                                                         {"edtClientID", 96},
                                                         {"edtEmailAddr", 156},
                                                         {"btnPreview", 70}});
    return columns;
}

const QVector<TGridColumn>& VendorColumns()
{
    static const QVector<TGridColumn> columns = Columns({{"lblVendCode", 120}, {"lblVendName", 300}, {"cbSelected", 60}});
    return columns;
}

const TGridColumn& GridColumn(const QVector<TGridColumn>& AColumns, const char* AName)
{
    const auto it = std::find_if(AColumns.begin(), AColumns.end(),
                                 [AName](const TGridColumn& C) { return qstrcmp(C.Name, AName) == 0; });
    Q_ASSERT(it != AColumns.end());
    return *it;
}

int GridRowHeight() { return RowHeight; }

TClientIDPanel::TClientIDPanel(const QString& ASbsNo, const QString& ASbsName, const QString& AStoreNo,
                               const QString& AStoreCode, const QString& AStoreName, const QString& AClientID,
                               const QString& AEmailAddr)
{
    const QVector<TGridColumn>& columns = ClientIDColumns();
    lblSbsNo = Place(TextLabel(this, ASbsNo, false), columns, "lblSbsNo");
    lblSbsName = Place(TextLabel(this, ASbsName, true), columns, "lblSbsName");
    lblStoreNo = Place(TextLabel(this, AStoreNo, false), columns, "lblStoreNo");
    lblStoreCode = Place(TextLabel(this, AStoreCode, false), columns, "lblStoreCode");
    lblStoreName = Place(TextLabel(this, AStoreName, true), columns, "lblStoreName");
    edtClientID = Place(new QLineEdit(AClientID, this), columns, "edtClientID");
    edtClientID->setToolTip(QStringLiteral("Enter the client ID provided to you by Kestrel"));
    edtEmailAddr = Place(new QLineEdit(AEmailAddr, this), columns, "edtEmailAddr");
    edtEmailAddr->setToolTip(QStringLiteral("Enter the email address provided to you by Kestrel"));
    btnPreview = Place(new QPushButton(QStringLiteral("Preview"), this), columns, "btnPreview");
    const TGridColumn& last = columns.last();
    resize(last.Left + last.Width + 6, RowHeight);
}

void TClientIDPanel::SetStoredEntry(const QString& AKey, const QString& AClientID, const QString& AEmailAddr)
{
    FStoredKey = AKey;
    FStoredClientID = AClientID;
    FStoredEmailAddr = AEmailAddr;
}

void TClientIDPanel::MarkNotInRetailPro()
{
    FNotInRetailPro = true;
    lblStoreName->setText(QStringLiteral("not in Retail Pro"));
    const QString hint = QStringLiteral("This store is not among the active stores of Retail Pro; clear the client ID and save "
                                        "to remove its mapping");
    for (QLabel* label : {lblSbsNo, lblSbsName, lblStoreNo, lblStoreCode, lblStoreName}) {
        label->setEnabled(false);  // greyed
        label->setToolTip(hint);
    }
    btnPreview->setEnabled(false);
}

TVendorPanel::TVendorPanel(const QString& AVendCode, const QString& AVendName, bool ASelected)
{
    const QVector<TGridColumn>& columns = VendorColumns();
    lblVendCode = Place(TextLabel(this, AVendCode, false), columns, "lblVendCode");
    lblVendName = Place(TextLabel(this, AVendName, true), columns, "lblVendName");
    cbSelected = Place(new QCheckBox(this), columns, "cbSelected");
    cbSelected->setChecked(ASelected);
    cbSelected->setToolTip(QStringLiteral("Check to select this vendor"));
    const TGridColumn& last = columns.last();
    resize(last.Left + last.Width + 6, RowHeight);
}

}  // namespace kestrel
