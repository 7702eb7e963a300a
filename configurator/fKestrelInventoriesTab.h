#pragma once
// The "Inventories" tab of the configuration window: the store grid with the
// client IDs, the schedule, the last successful upload and the run buttons.

#include "uVkDateTime.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace kestrel {

class TClientIDGrid;
class TSchedulePanel;

class TInventoriesTab : public QWidget {
    Q_OBJECT
public:
    // AWebAddress: the Kestrel service's address in the first line.
    explicit TInventoriesTab(const QString& AWebAddress, QWidget* AParent = nullptr);

    // The store grid and the schedule, each with its own rules.
    TClientIDGrid& StoreGrid() const { return *grdClientIDs; }
    TSchedulePanel& Schedule() const { return *FSchedule; }

    // "Run Immediately" on red while a run is requested.
    void ShowRunRequest(bool ARequested);
    // The last successful upload (ALast 0: never), on red when it is more than
    // two days before ANow.
    void ShowLastSuccessfulUpload(vk::TDateTime ALast, const QDateTime& ANow);

signals:
    void RunImmediateClicked();
    void PushLastClicked();

private:
    QWidget* BuildScheduleSection();

    TClientIDGrid* grdClientIDs;
    TSchedulePanel* FSchedule;  // intervals or weekly times
    QLabel* lblLastSuccessfulUpload;
    QPushButton* btnRunImmediate;
    QPushButton* btnPushLast;
};

}  // namespace kestrel
