#include "fKestrelVendorFilterTab.h"

#include "uKestrelFormWidgets.h"
#include "uKestrelGridLists.h"
#include "uKestrelGridPanels.h"
#include "uKestrelListReads.h"
#include "uVkControlGrid.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <array>

namespace kestrel {

TVendorFilterTab::TVendorFilterTab(QWidget* AParent) : QWidget(AParent)
{
    auto* layout = new QVBoxLayout(this);
    cbUseVendorFilters = Named(new QCheckBox(QStringLiteral("Use vendor filter")), "cbUseVendorFilters");
    QFont bold = cbUseVendorFilters->font();
    bold.setBold(true);
    cbUseVendorFilters->setFont(bold);
    layout->addWidget(cbUseVendorFilters);

    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    grdVendors = new vk::TControlGrid;
    grdVendors->setObjectName(QStringLiteral("grdVendors"));
    const int indent = grdVendors->frameWidth() + 1;
    left->addWidget(GridHeader(VendorColumns(),
                               {{{QStringLiteral("lblVendCode")}, QStringLiteral("Vendor Code")},
                                {{QStringLiteral("lblVendName")}, QStringLiteral("Vendor Name")},
                                {{QStringLiteral("cbSelected")}, QStringLiteral("Selected")}},
                               indent));
    left->addWidget(grdVendors, 1);
    btnSelectAllVendors = Named(new QPushButton(QStringLiteral("Select All")), "btnSelectAllVendors");
    btnUnselectAllVendors = Named(new QPushButton(QStringLiteral("Unselect All")), "btnUnselectAllVendors");
    left->addWidget(Row({btnSelectAllVendors, btnUnselectAllVendors}));
    body->addLayout(left, 1);

    auto* letters = new QGridLayout;
    letters->setSpacing(3);
    const QString captions = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const int perColumn = int(captions.size() + 1) / 2;
    for (int i = 0; i < captions.size(); ++i) {
        auto* button = new QPushButton(captions.mid(i, 1));
        button->setToolTip(QStringLiteral("Vendors starting with..."));
        button->setFixedSize(30, 22);
        button->setObjectName(i < 10 ? QStringLiteral("btnVendorFilter%1").arg(QLatin1String(
                                           std::array{"Zero", "One", "Two", "Three", "Four", "Five", "Six", "Seven",
                                                      "Eight", "Nine"}[size_t(i)]))
                                     : QStringLiteral("btnVendorFilter") + captions.mid(i, 1));
        VendorFilterButtons << button;
        connect(button, &QPushButton::clicked, this, [this, button] { emit LetterClicked(button); });
        letters->addWidget(button, i % perColumn, i / perColumn);
    }
    auto* letterColumn = new QVBoxLayout;
    letterColumn->addLayout(letters);
    letterColumn->addStretch(1);
    body->addLayout(letterColumn);
    layout->addLayout(body, 1);
    connect(cbUseVendorFilters, &QCheckBox::clicked, this, &TVendorFilterTab::UseVendorFiltersClicked);
    connect(btnSelectAllVendors, &QPushButton::clicked, this, &TVendorFilterTab::SelectAllClicked);
    connect(btnUnselectAllVendors, &QPushButton::clicked, this, &TVendorFilterTab::UnselectAllClicked);
}

bool TVendorFilterTab::UseVendorFilters() const { return cbUseVendorFilters->isChecked(); }

void TVendorFilterTab::SetUseVendorFilters(bool AUse) { cbUseVendorFilters->setChecked(AUse); }

void TVendorFilterTab::ClearVendors() { grdVendors->Clear(); }

void TVendorFilterTab::SetLetterHighlighted(QPushButton* AButton, bool AHighlighted)
{
    AButton->setStyleSheet(AHighlighted ? QStringLiteral("QPushButton { background-color: #ff0000; color: white; "
                                                         "font-weight: bold; border: 1px solid #a00000; border-radius: 3px; }")
                                        : QString());
}

void TVendorFilterTab::ChooseLetter(QPushButton* ALetter)
{
    if (FCurrentFilterButton)
        SetLetterHighlighted(FCurrentFilterButton, false);
    FCurrentFilterButton = ALetter;
    SetLetterHighlighted(ALetter, true);
    FFilterChar = ALetter->text();
}

void TVendorFilterTab::SetFilterChar(const QString& AFilterChar)
{
    for (QPushButton* letter : std::as_const(VendorFilterButtons))
        if (!AFilterChar.isEmpty() && letter->text().compare(AFilterChar, Qt::CaseInsensitive) == 0) {
            ChooseLetter(letter);
            FFilterChar = AFilterChar;  // as the list spells it: the query compares the case
            return;
        }
    if (FCurrentFilterButton)
        SetLetterHighlighted(FCurrentFilterButton, false);
    FCurrentFilterButton = nullptr;
    FFilterChar = AFilterChar;
}

void TVendorFilterTab::SetAllSelected(bool ASelected)
{
    for (int i = 0; i < grdVendors->PanelCount(); ++i)
        static_cast<TVendorPanel*>(grdVendors->GetPanel(i))->cbSelected->setChecked(ASelected);
}

QVector<TVendorRow> TVendorFilterTab::ShownVendors() const
{
    QVector<TVendorRow> rows;
    rows.reserve(grdVendors->PanelCount());
    for (int i = 0; i < grdVendors->PanelCount(); ++i) {
        const auto* row = static_cast<TVendorPanel*>(grdVendors->GetPanel(i));
        rows.push_back({row->lblVendCode->text(), row->cbSelected->isChecked()});
    }
    return rows;
}

void TVendorFilterTab::ShowVendors(const QVector<TVendorName>& AVendors, const QStringList& AVendorList)
{
    const QSignalBlocker blocker(grdVendors);
    grdVendors->BeginUpdate();
    const auto shownAtEnd = qScopeGuard([this] { grdVendors->EndUpdate(); });
    grdVendors->Clear();
    for (const TVendorName& vendor : AVendors)
        grdVendors->AddPanel(new TVendorPanel(vendor.Code, vendor.Name, VendorSelected(AVendorList, vendor.Code)));
}

}  // namespace kestrel
