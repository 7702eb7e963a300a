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
public:
    // AWebAddress: the Kestrel service's address in the first line.
    explicit TInventoriesTab(const QString& AWebAddress, QWidget* AParent = nullptr);

    TClientIDGrid* grdClientIDs;
    TSchedulePanel* Schedule;  // intervals or weekly times
    QLabel* lblLastSuccessfulUpload;
    QPushButton* btnRunImmediate;
    QPushButton* btnPushLast;

    // "Run Immediately" on red while a run is requested.
    void ShowRunRequest(bool ARequested);
    // The last successful upload (ALast 0: never), on red when it is more than
    // two days before ANow.
    void ShowLastSuccessfulUpload(vk::TDateTime ALast, const QDateTime& ANow);

private:
    QWidget* BuildScheduleSection();
};

}  // namespace kestrel
