#pragma once
// The "Filters" tab of the configuration window: whether the vendor filter is
// used, the vendors of the letter chosen with their choice, and the letters.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

class QCheckBox;
class QPushButton;

namespace vk {
class TControlGrid;
}

namespace kestrel {

struct TVendorName;
struct TVendorRow;

class TVendorFilterTab : public QWidget {
    Q_OBJECT
public:
    explicit TVendorFilterTab(QWidget* AParent = nullptr);

    bool UseVendorFilters() const;
    void SetUseVendorFilters(bool AUse);

    // The vendor filter: the first character of the vendor codes shown
    // (empty: none chosen yet).
    QString FilterChar() const { return FFilterChar; }
    // AFilterChar becomes the filter, and the button of its letter (if there
    // is one) is highlighted, so that the tab shows which vendors it lists.
    void SetFilterChar(const QString& AFilterChar);
    // ALetter becomes the filter, its button highlighted instead of the last.
    void ChooseLetter(QPushButton* ALetter);
    // Ticks or clears every vendor shown.
    void SetAllSelected(bool ASelected);
    // The vendors shown with their choice.
    QVector<TVendorRow> ShownVendors() const;
    // Shows AVendors, each ticked when AVendorList selects it.
    void ShowVendors(const QVector<TVendorName>& AVendors, const QStringList& AVendorList);
    void ClearVendors();

signals:
    void UseVendorFiltersClicked();
    void LetterClicked(QPushButton* ALetter);  // "0" ... "9", "A" ... "Z"
    void SelectAllClicked();
    void UnselectAllClicked();

private:
    static void SetLetterHighlighted(QPushButton* AButton, bool AHighlighted);

    QCheckBox* cbUseVendorFilters;
    vk::TControlGrid* grdVendors;
    QPushButton* btnSelectAllVendors;
    QPushButton* btnUnselectAllVendors;
    QList<QPushButton*> VendorFilterButtons;  // "0" ... "9", "A" ... "Z"
    QString FFilterChar;
    QPushButton* FCurrentFilterButton = nullptr;
};

}  // namespace kestrel
