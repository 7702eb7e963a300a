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
public:
    explicit TVendorFilterTab(QWidget* AParent = nullptr);

    QCheckBox* cbUseVendorFilters;
    vk::TControlGrid* grdVendors;
    QPushButton* btnSelectAllVendors;
    QPushButton* btnUnselectAllVendors;
    QList<QPushButton*> VendorFilterButtons;  // "0" ... "9", "A" ... "Z"

    // The vendor filter: the first character of the vendor codes shown, and
    // the letter button shown highlighted.
    QString FilterChar;
    QPushButton* CurrentFilterButton = nullptr;

    // ALetter becomes the filter, its button highlighted instead of the last.
    void ChooseLetter(QPushButton* ALetter);
    // Ticks or clears every vendor shown.
    void SetAllSelected(bool ASelected);
    // The vendors shown with their choice.
    QVector<TVendorRow> ShownVendors() const;
    // Shows AVendors, each ticked when AVendorList selects it.
    void ShowVendors(const QVector<TVendorName>& AVendors, const QStringList& AVendorList);

private:
    static void SetLetterHighlighted(QPushButton* AButton, bool AHighlighted);
};

}  // namespace kestrel
