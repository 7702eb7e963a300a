#pragma once
// The configurator's main window: every connector setting on four tabs and
// the history of the runs on a fifth (each tab a class of its own), the reads
// of the store and vendor lists, Save, and the actions on the settings. Its
// only channel to the service is the configuration file.

#include "uKestrelConfigStore.h"
#include "uKestrelWindowWork.h"

#include <QDateTime>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include <exception>
#include <functional>

class QLabel;
class QPushButton;
class QTabWidget;

namespace vk {
class TVkWaitBox;
}

namespace kestrel {

class TAdvancedTab;
class THistoryTab;
class TClientIDPanel;
class TEndPointsTab;
class TInventoriesTab;
class TKestrelDatabase;
class TVendorFilterTab;
class TfrmPreview;
struct TStoreRow;
struct TVendorName;
struct TActionOutcome;

class TfrmKestrelConfig : public QWidget {
public:
    // AStore holds the settings the window shows and saves, ADatabase the
    // Retail Pro database it reads; both outlive the window.
    TfrmKestrelConfig(TConfigStore& AStore, TKestrelDatabase& ADatabase, QWidget* AParent = nullptr);
    ~TfrmKestrelConfig() override;

    // Event handlers.
    void FormCreate();
    void WMConfigInit();
    void btnSaveClick();
    void btnCancelClick();
    void btnRunImmediateClick();
    void btnVendorFilterZeroClick(QPushButton* ASender);
    void cbUseVendorFiltersClick();
    void btnSelectAllVendorsClick();
    void btnUnselectAllVendorsClick();
    void btnPreviewClick(TClientIDPanel* ARow);
    void btnTransmitConfigurationToSupportClick();
    void btnCheckServiceClick();
    // The connection tests, the batch push and the database reconnection
    // (their work is in uKestrelConnectionTests, off the window's thread).
    void btnTestKestrelFTPClick();
    void btnTestKestrelEmailClick();
    void btnTestNRVFTPClick();
    void btnTestNRVServicesClick();
    void btnReconnectClick();
    void btnPushLastClick();

    // Copies every control into the settings and saves them; false (after
    // telling the operator why) when a control holds a value that cannot be stored.
    bool StoreControls();
    void ShowRunImmediateState();
    // Fills the store grid with AStores (see TClientIDGrid::ShowStores); it
    // counts as read from the database from then on.
    void ShowStores(const QVector<TStoreRow>& AStores);
    // Carries the shown vendors into the vendor list and shows those of
    // FilterChar, read off the window's thread.
    void LoadVendors();
    void ShowVendors(const QVector<TVendorName>& AVendors);
    // Reads the stores again off the window's thread and shows them, keeping
    // what was typed into the grid.
    void ReloadStores();
    // Work handed off the window's thread is under way (the window takes no input meanwhile).
    bool Busy() const;
    // Shows the last successful upload, on red when it is more than 2 days old.
    void ShowLastSuccessfulUpload();

    // The clock of the last-upload label (tests set their own).
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

    // Whether each grid was filled from the database: Save writes a list only
    // from a grid that was.
    bool StoresLoaded() const { return FStoresLoaded; }
    bool VendorsLoaded() const { return FVendorsLoaded; }

    // The text of the Kestrel service's web address in the caption and the first line.
    static QString KestrelWebAddress();

protected:
    void showEvent(QShowEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    // The controls are known outside by their object names (the names of
    // these members); the window alone reaches them through its members.
    QTabWidget* pgcMain;
    QLabel* lblStatus;
    QPushButton* btnCheckService;
    QPushButton* btnSendLogs;
    QPushButton* btnSave;
    QPushButton* btnCancel;

    // The tabs.
    TInventoriesTab* Inventories;    // "Inventories"
    TVendorFilterTab* VendorFilter;  // "Filters"
    TEndPointsTab* EndPoints;        // "Kestrel End-Points"
    TAdvancedTab* Advanced;          // "Advanced"
    THistoryTab* History;            // "History": the journal of runs

    QWidget* BuildButtonRow();
    void ConnectHandlers();

    void ShowSettings();
    void ShowConfigLoadOutcome(bool ALoaded);
    bool CheckTimeBoxes();
    bool CheckClientIDRows();
    bool CheckStorableText();
    void StoreGrids();
    void StoreEndPointsAndAdvanced();
    // The end-point and advanced boxes as settings (into ASettings).
    void ReadEndPointsAndAdvanced(TConnectorSettings& ASettings) const;
    // The settings in memory with the end-points and advanced settings as shown.
    TConnectorSettings ShownSettings() const;
    void MergeShownVendors();
    using TBackgroundSteps = TWorkSteps;
    // Runs ASteps under the handler AHandler: a failure is logged and shown.
    void RunInBackground(const char* AHandler, TBackgroundSteps ASteps);
    void RunInBackground(const char* AHandler, std::function<void()> AWork, std::function<void()> ADone);
    // Sets the text of ABox from the work's thread.
    std::function<void(const QString&)> WaitBoxText(vk::TVkWaitBox* ABox) const;
    // Runs AAction off the window's thread and shows its outcome.
    void RunAction(const char* AHandler, std::function<TActionOutcome()> AAction);

    bool FStoresLoaded = false;
    bool FVendorsLoaded = false;
    bool FRunRequested = false;  // "Run Immediately" was pressed in this window
    bool FInitDone = false;
    bool FInitPending = false;  // shown, and the start-up's reads not yet started
    TConfigStore& FStore;
    TKestrelDatabase& FDatabase;
    TWindowWork* FWork;  // a child of the window
    QPointer<TfrmPreview> FPreview;  // the preview open, if any
};

}  // namespace kestrel
