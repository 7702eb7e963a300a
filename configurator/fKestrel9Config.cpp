/*
 * Builds the configuration window, fills it from the settings in memory and carries what is shown
 * back into them on Save. The constructor loads the file and shows its values at once, while the
 * database reads wait for the first show, when a zero timer starts WMConfigInit. Slow work goes
 * through FWork: the work step gets copies of the settings it needs and writes into a shared
 * result, which the done step then puts on screen. FStoresLoaded and FVendorsLoaded decide whether
 * Save may rewrite the client IDs and the vendor list. Both Save and the run request reach the
 * file through StoreControls.
 */
#include "fKestrel9Config.h"
#include "uVkStepContext.h"

#include "fKestrel9Preview.h"
#include "dVkStatus.h"
#include "uKestrelBatchNames.h"
#include "uKestrelConfigKeys.h"
#include "uKestrelDatabaseAdvice.h"
#include "uKestrelGridLists.h"
#include "uKestrelGridPanels.h"
#include "uKestrelListReads.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "fKestrelCheckService.h"
#include "fKestrelClientIDGrid.h"
#include "fKestrelAdvancedTab.h"
#include "fKestrelHistoryTab.h"
#include "fKestrelEndPointsTab.h"
#include "fKestrelInventoriesTab.h"
#include "fKestrelSchedulePanel.h"
#include "fKestrelVendorFilterTab.h"
#include "fKestrelSupportProgress.h"
#include "fVkGetString.h"
#include "uKestrelConnectionTests.h"
#include "uKestrelPushLast.h"
#include "uKestrelFormWidgets.h"
#include "uKestrelDatabase.h"
#include "uKestrelSupportNotices.h"
#include "uKestrelWindowWork.h"
#include "uVkLogging.h"
#include "uVkMessages.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrel {

using vk::AppLog;
namespace LogType = vk::LogType;

namespace {

// Serves both as the window's object name and as the prefix of the handler names given to the log.
constexpr const char* ClassName = "TfrmKestrelConfig";

// AHandler brings its own separator, as none is added here: ".btnSaveClick" becomes
// "TfrmKestrelConfig.btnSaveClick".
QString Method(const char* AHandler) { return QLatin1String(ClassName) + QLatin1String(AHandler); }

}  // namespace

QString TfrmKestrelConfig::KestrelWebAddress() { return QStringLiteral("www.kestrelinventory.com"); }

// The order matters: the tabs and the button row must exist before FWork is given them, and FWork
// and the signals must be in place before FormCreate loads the settings and the history, because
// the handlers rely on both.
TfrmKestrelConfig::TfrmKestrelConfig(TConfigStore& AStore, TKestrelDatabase& ADatabase, QWidget* AParent)
    : QWidget(AParent), FStore(AStore), FDatabase(ADatabase)
{
    setObjectName(QLatin1String(ClassName));
    setWindowTitle(KestrelWebAddress() + QStringLiteral(" Connector Configuration"));
    setMinimumWidth(700);
    setMaximumWidth(870);
    resize(854, 682);

    auto* layout = new QVBoxLayout(this);
    pgcMain = Named(new QTabWidget, "pgcMain");
    Inventories = Named(new TInventoriesTab(KestrelWebAddress()), "Inventories");
    pgcMain->addTab(Inventories, QStringLiteral("Inventories"));
    VendorFilter = Named(new TVendorFilterTab, "VendorFilter");
    pgcMain->addTab(VendorFilter, QStringLiteral("Filters"));
    EndPoints = Named(new TEndPointsTab, "EndPoints");
    pgcMain->addTab(EndPoints, QStringLiteral("Kestrel End-Points"));
    Advanced = Named(new TAdvancedTab, "Advanced");
    pgcMain->addTab(Advanced, QStringLiteral("Advanced"));
    History = Named(new THistoryTab, "History");
    pgcMain->addTab(History, QStringLiteral("History"));
    layout->addWidget(pgcMain, 1);
    lblStatus = Named(new QLabel, "lblStatus");
    lblStatus->setAlignment(Qt::AlignCenter);
    lblStatus->setWordWrap(true);
    layout->addWidget(lblStatus);
    layout->addWidget(BuildButtonRow());

    // Centres the window by subtracting its own centre from that of the usable screen area. With
    // 1920 x 1040 usable pixels at the origin the centres are (959, 519) and (426, 340), so the
    // window moves to (533, 179). Without a primary screen the position is left to the system.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // btnSave's parent is the button row, since its layout reparented the button; BuildButtonRow
    // must therefore have run before this line. Tabs and row together are the parts that
    // background work blocks, while the status label stays outside.
    FWork = new TWindowWork(this, {pgcMain, btnSave->parentWidget()});
    ConnectHandlers();
    FormCreate();
}

// The controls are destroyed after this part of the window: a box losing the
// focus then must not reach its handlers here.
TfrmKestrelConfig::~TfrmKestrelConfig()
{
    delete FWork;  // ends the work under way first: it may still tell this window of its progress
    FWork = nullptr;
    // The search goes through all levels, so controls deep inside the tabs are cut off too.
    // Disconnecting by receiver also removes the lambdas, because they were connected with this
    // window as their context.
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
}

// ----- building the window ------------------------------------------------------------------

QWidget* TfrmKestrelConfig::BuildButtonRow()
{
    btnCheckService = Named(new QPushButton(QStringLiteral("Check Service")), "btnCheckService");
    btnSendLogs = Named(new QPushButton(QStringLiteral("Send Logs")), "btnSendLogs");
    btnSendLogs->hide();
    btnSave = Named(new QPushButton(QStringLiteral("Save")), "btnSave");
    btnCancel = Named(new QPushButton(QStringLiteral("Close")), "btnCancel");
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(btnCheckService);
    layout->addWidget(btnSendLogs);
    // The stretch keeps the service buttons at the left edge and pushes Save and Close to the
    // right.
    layout->addStretch(1);
    layout->addWidget(btnSave);
    layout->addWidget(btnCancel);
    return row;
}

void TfrmKestrelConfig::ConnectHandlers()
{
    // Wraps a handler so that it runs through vk::RunHandler under its full name. AHandler is kept
    // as a bare pointer, so it must be a string literal or something else that outlives the
    // connection.
    auto guarded = [this](const char* AHandler, std::function<void()> AWork) {
        // The Latin-1 bytes are a temporary that lives until the RunHandler call returns, which is
        // long enough for the pointer passed to it.
        return [this, AHandler, AWork = std::move(AWork)] { vk::RunHandler(this, Method(AHandler).toLatin1().constData(), AWork); };
    };
    connect(btnSave, &QPushButton::clicked, this, guarded(".btnSaveClick", [this] { btnSaveClick(); }));
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnCheckService, &QPushButton::clicked, this, guarded(".btnCheckServiceClick", [this] { btnCheckServiceClick(); }));

    // A plain callback, not a signal: assigning another one replaces this one. It passes the row
    // whose button was pressed, which tells the preview its store.
    Inventories->StoreGrid().OnPreview = [this](TClientIDPanel* ARow) {
        vk::RunHandler(this, Method(".btnPreviewClick").toLatin1().constData(), [this, ARow] { btnPreviewClick(ARow); });
    };
    connect(Inventories, &TInventoriesTab::RunImmediateClicked, this,
            guarded(".btnRunImmediateClick", [this] { btnRunImmediateClick(); }));
    connect(Inventories, &TInventoriesTab::PushLastClicked, this, guarded(".btnPushLastClick", [this] { btnPushLastClick(); }));
    TSchedulePanel* schedule = &Inventories->Schedule();
    // The box that was left travels with the signal, so one handler covers all the time boxes.
    connect(schedule, &TSchedulePanel::TimeBoxLeft, this, [this, schedule](QLineEdit* ABox) {
        vk::RunHandler(this, Method(".ValidateTimeControl").toLatin1().constData(), [this, schedule, ABox] {
            // Close still closes when it takes the focus from a box that cannot be read.
            schedule->ValidateTimeControl(ABox, QApplication::focusWidget() == btnCancel);
        });
    });

    connect(VendorFilter, &TVendorFilterTab::LetterClicked, this, [this](QPushButton* ALetter) {
        vk::RunHandler(this, Method(".btnVendorFilterZeroClick").toLatin1().constData(),
                       [this, ALetter] { btnVendorFilterZeroClick(ALetter); });
    });
    connect(VendorFilter, &TVendorFilterTab::UseVendorFiltersClicked, this, [this] { cbUseVendorFiltersClick(); });
    connect(VendorFilter, &TVendorFilterTab::SelectAllClicked, this,
            guarded(".btnSelectAllVendorsClick", [this] { btnSelectAllVendorsClick(); }));
    connect(VendorFilter, &TVendorFilterTab::UnselectAllClicked, this,
            guarded(".btnUnselectAllVendorsClick", [this] { btnUnselectAllVendorsClick(); }));

    connect(EndPoints, &TEndPointsTab::TestFtpClicked, this, guarded(".btnTestKestrelFTPClick", [this] { btnTestKestrelFTPClick(); }));
    connect(EndPoints, &TEndPointsTab::TestEmailClicked, this,
            guarded(".btnTestKestrelEmailClick", [this] { btnTestKestrelEmailClick(); }));

    connect(Advanced, &TAdvancedTab::TestSupportFtpClicked, this, guarded(".btnTestNRVFTPClick", [this] { btnTestNRVFTPClick(); }));
    connect(Advanced, &TAdvancedTab::TestSupportServicesClicked, this,
            guarded(".btnTestNRVServicesClick", [this] { btnTestNRVServicesClick(); }));
    connect(Advanced, &TAdvancedTab::ReconnectClicked, this, guarded(".btnReconnectClick", [this] { btnReconnectClick(); }));
    connect(Advanced, &TAdvancedTab::TransmitConfigurationClicked, this,
            guarded(".btnTransmitConfigurationToSupportClick", [this] { btnTransmitConfigurationToSupportClick(); }));

    // The label is filled once by ShowSettings and again here when the journal is in, as only then
    // can its date replace the one from the settings.
    connect(History, &THistoryTab::Loaded, this, [this] { ShowLastSuccessfulUpload(); });
}

// ----- start-up --------------------------------------------------------------------------------

void TfrmKestrelConfig::FormCreate()
{
    // Called at the end of the constructor. An exception derived from std::exception is logged and
    // goes no further, so the window still comes up, but the steps after the failing one are
    // skipped.
    const char* area = "FormCreate";
    vk::AppLogEnter(1, area);
    // The window begins with no run requested; what ShowSettings displays later is whatever stands
    // here after LoadConfig.
    FStore.Settings().RunImmediate = false;
    // Holds the name of the step under way, so the log entry in the catch below can say where the
    // start-up stopped.
    vk::TStepContext steps(QStringLiteral("FormCreate"));
    try {
        steps.Step(QStringLiteral("Checking Chilkat installation"));
        // The SFTP library is linked into the program: there is nothing to
        // register, and no code is ever loaded from a folder at run time.
        AppLog(5, "The SFTP library is part of the program; no component needs registering", LogType::Info, area);
        steps.Step(QStringLiteral("loading configuration"));
        // The result goes to ShowConfigLoadOutcome before the controls are filled; a failed load
        // does not stop the start-up, and the settings then in memory are shown.
        const bool loaded = FStore.LoadConfig();
        ShowConfigLoadOutcome(loaded);
        steps.Step(QStringLiteral("populating controls"));
        ShowSettings();
        History->Load();  // the last upload as the journal of runs tells it
    } catch (const std::exception& e) {
        vk::AppLogExc(e, steps.Where());
    }
    vk::AppLogExit(1, area);
}

// Tests the most specific cause first. A missing file is reported as a normal first start, and
// damage is reported even when ALoaded is true. A clean load leaves the status line alone.
void TfrmKestrelConfig::ShowConfigLoadOutcome(bool ALoaded)
{
    const QString path = ConfigFilePath();
    if (!QFileInfo::exists(path))
        lblStatus->setText(QStringLiteral("No configuration file yet: the defaults are shown. Save writes the file."));
    else if (!FStore.LastConfigDamage().isEmpty())
        lblStatus->setText(QStringLiteral("The configuration file is damaged (%1); a copy was kept. Check the settings and save.")
                               .arg(FStore.LastConfigDamage()));
    else if (!ALoaded)
        lblStatus->setText(QStringLiteral("The configuration file could not be read (see the log): the defaults are shown."));
}

// Shows only what needs no database. The store and vendor grids are filled later by WMConfigInit,
// which reads the vendor filter box set here to decide whether vendors are wanted.
void TfrmKestrelConfig::ShowSettings()
{
    const TConnectorSettings& s = FStore.Settings();
    VendorFilter->SetUseVendorFilters(s.UseVendorFilters);
    Inventories->Schedule().ShowSchedule(s);

    Advanced->ShowAdvanced(s);
    ShowRunImmediateState();
    EndPoints->ShowEndPoints(s);
    ShowLastSuccessfulUpload();
}

// FInitPending covers the gap between the first show and the start of the reads, when FWork has
// nothing to do yet. FPreview is tested before use because it turns null once the preview is
// deleted. FWork must exist, so this cannot be called before the constructor has created it.
bool TfrmKestrelConfig::Busy() const { return FInitPending || FWork->Busy() || (FPreview && FPreview->Busy()); }

void TfrmKestrelConfig::RunInBackground(const char* AHandler, TBackgroundSteps ASteps) { FWork->Run(Method(AHandler), std::move(ASteps)); }

void TfrmKestrelConfig::RunInBackground(const char* AHandler, std::function<void()> AWork, std::function<void()> ADone)
{
    // The steps are filled by position: the work, then what follows its success. The two empty
    // ones mean that this short form has no cleanup and no failure handling of its own.
    RunInBackground(AHandler, TBackgroundSteps{std::move(AWork), std::move(ADone), {}, {}});
}

// Qt sends this event at every show, for example after the window was hidden; FInitDone lets only
// the first one start the reads.
void TfrmKestrelConfig::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    if (FInitDone)
        return;
    FInitDone = true;
    // Set before the timer is started, so Busy() already answers true for anything that asks
    // before WMConfigInit runs.
    FInitPending = true;
    // The database work starts once the window is on screen and the event loop runs.
    QTimer::singleShot(0, this, [this] { vk::RunHandler(this, Method("WMConfigInit").toLatin1().constData(), [this] { WMConfigInit(); }); });
}

// The start-up's reads: the session, the stores and the vendors of the first
// stored vendor's letter, off the window's thread; the grids are filled when
// they are in. A failure stops the reads that follow it.
void TfrmKestrelConfig::WMConfigInit()
{
    const QString area = Method("WMConfigInit");
    // Cleared on every way out, an exception included; otherwise Busy() would stay true and
    // letters and previews would be refused for good.
    const auto started = qScopeGuard([this] { FInitPending = false; });  // the reads are under way (or failed to start)
    AppLog(9, "BEGIN", LogType::Enter, area);
    pgcMain->setCurrentIndex(0);
    QString letter;
    const bool vendorFilters = VendorFilter->UseVendorFilters();
    // Takes the first character of the first stored vendor: a list starting with "MILLS" gives
    // "M". The letter stays empty when filters are off, the list is empty or its first entry is
    // blank.
    if (vendorFilters && !FStore.Settings().VendorList.isEmpty() && !FStore.Settings().VendorList.first().isEmpty())
        letter = FStore.Settings().VendorList.first().left(1);
    // Shared by the work, which fills it, and the done step, which reads it. Both may run after
    // this method has returned, so a local object would be gone by then.
    auto read = std::make_shared<TStartUpLists>();
    auto box = std::make_shared<vk::TVkWaitBox>(this, QStringLiteral("Connecting to database, please wait..."));
    TBackgroundSteps steps;
    // The settings are copied here, on the window's thread, so the work never reads them while a
    // handler changes them. The database goes as a pointer, because it outlives the window.
    steps.Work = [read, say = WaitBoxText(box.get()), letter, vendorFilters, area, settings = FStore.Settings(), database = &FDatabase] {
        *read = ReadStartUpLists(settings, *database, vendorFilters, letter, area, say);
    };
    steps.Finally = [box] { box->hide(); };
    // A failed read does not have to end in an exception: the flags in the result tell which lists
    // came in. Stores that were read are thus shown even when the vendors after them failed.
    steps.Done = [this, read, letter, vendorFilters, area] {
        // An unread list must not be passed on as an empty one: ShowStores would mark the grid as
        // loaded and Save would then take the client IDs from it.
        if (read->StoresRead)
            ShowStores(read->Stores);
        // The letter is marked only after the stores came in, so a failed connection does not
        // leave a letter looking chosen with no vendors below it.
        if (vendorFilters && read->StoresRead)
            VendorFilter->SetFilterChar(letter);
        if (read->VendorsRead)
            ShowVendors(read->Vendors);
        if (read->Failed)
            vk::ShowError(this, DatabaseDownText(FDatabase, FStore.Settings().DbHostName, read->Reason));
        // Set last, after the error box, so it remains on the status line as a reminder of what
        // Save will do.
        if (!FStoresLoaded)
            lblStatus->setText(QStringLiteral("The stores could not be read: Save keeps the client IDs stored before."));
        AppLog(9, "END", LogType::Exit, area);
    };
    RunInBackground(".WMConfigInit", std::move(steps));
}

// Sets the text of ABox from the work's thread.
std::function<void(const QString&)> TfrmKestrelConfig::WaitBoxText(vk::TVkWaitBox* ABox) const
{
    // The text arrives later, when the box may already be gone; the guarded pointer then reads as
    // null.
    const QPointer<vk::TVkWaitBox> box = ABox;
    // Copied to a local so that the returned function captures the worker object and not the
    // window.
    TWindowWork* work = FWork;
    return [work, box](const QString& AText) {
        // The box is tested inside the posted function, on the thread that owns it; testing before
        // posting would leave time for it to vanish. The text is captured by value, since the
        // caller's string may be gone when the post runs.
        work->Post([box, AText] {
            if (box)
                box->SetText(AText);
        });
    };
}

// ----- grids -----------------------------------------------------------------------------------

void TfrmKestrelConfig::ShowStores(const QVector<TStoreRow>& AStores)
{
    // An empty list is reported but still counts as read: the database answered, which differs
    // from a read that failed.
    if (AStores.isEmpty())
        vk::ShowMessage(this, QStringLiteral("No stores defined in Retail Pro database -- please configure Retail Pro"));
    // The client ID list goes along because the stores come from the database while their IDs come
    // from the settings.
    Inventories->StoreGrid().ShowStores(AStores, FStore.Settings().ClientIDList);
    FStoresLoaded = true;
}

void TfrmKestrelConfig::ReloadStores()
{
    auto stores = std::make_shared<QVector<TStoreRow>>();
    RunInBackground(
        ".ReloadStores",
        [stores, settings = FStore.Settings(), database = &FDatabase] {
            // The session belongs to this one read. If the read throws, the explicit Release below
            // is skipped and the guard's destructor is what remains.
            TSessionGuard session = OpenSessionTellingSupport(TConnectorNotices(settings), *database, settings.DbHostName);
            *stores = ReadStoreRows(session.Connection());
            session.Release();
        },
        [this, stores] { ShowStores(*stores); });
}

// A new session with the host of the box; the grids are read again (the
// client IDs typed and not saved yet stay with their stores).
void TfrmKestrelConfig::btnReconnectClick()
{
    const char* area = "btnReconnectClick";
    // Raises the log to its level for the connection attempt. It stays there when this handler
    // ends; StoreControls sets the level chosen on the Advanced tab again.
    vk::SetAppLogLevel(9);
    AppLog(9, "BEGIN", LogType::Enter, area);
    auto box = std::make_shared<vk::TVkWaitBox>(this, QStringLiteral("Connecting..."));
    // The old session goes first, so that the work below opens one with the new host instead of
    // finding the old one.
    if (FDatabase.Session()) {
        AppLog(7, "Releasing existing session", LogType::Info, area);
        FDatabase.ResetSession();
    }
    // Only the host name is taken over from the boxes, and only in memory; the file keeps the old
    // one until Save. This must come before the work copies the settings, or it would connect to
    // the previous host.
    FStore.Settings().DbHostName = ShownSettings().DbHostName;
    const QString hostShown = Advanced->DatabaseHostText();
    AppLog(7, QStringLiteral("Host name set to \"%1\", getting session...").arg(FStore.Settings().DbHostName), LogType::Info, area);
    // An empty letter means that no vendors are read, either because filters are off or because no
    // letter is chosen.
    const QString letter = VendorFilter->UseVendorFilters() ? VendorFilter->FilterChar() : QString();
    // The grid is about to be refilled, so the choices on screen go into the list first; the
    // refill takes them from there.
    if (!letter.isEmpty()) {
        MergeShownVendors();
        FVendorsLoaded = true;
    }
    auto stores = std::make_shared<QVector<TStoreRow>>();
    auto vendors = std::make_shared<QVector<TVendorName>>();
    TBackgroundSteps steps;
    steps.Work = [stores, vendors, letter, area, settings = FStore.Settings(), database = &FDatabase] {
        GetSessionTellingSupport(TConnectorNotices(settings), *database, settings.DbHostName);
        // Created only after the session was obtained, so a failed connection releases nothing.
        // Once it exists, the release also happens when reading the stores or vendors throws.
        const auto release = qScopeGuard([area, database] {
            AppLog(7, "Releasing session", LogType::Info, area);
            // A scope guard runs in a destructor that must not throw: an exception leaving it
            // would end the program, so it is logged here.
            try {
                database->ReleaseSession();
            } catch (const std::exception& e) {
                vk::LogSwallowed(area, "releasing the session", e);
            }
        });
        AppLog(7, "Returned from GetSession, clearing IDs and loading store grid", LogType::Info, area);
        *stores = ReadStoreRows(database->Session());
        if (!letter.isEmpty())
            *vendors = ReadVendorNames(database->Session(), letter);
    };
    steps.Finally = [box] { box->hide(); };
    // The filter box is asked again instead of trusting the letter alone. With filters on and no
    // letter, the vendor grid is left as it is.
    steps.Done = [this, stores, vendors, letter, area, hostShown] {
        ShowStores(*stores);
        if (!VendorFilter->UseVendorFilters())
            VendorFilter->ClearVendors();
        else if (!letter.isEmpty())
            ShowVendors(*vendors);
        vk::ShowMessage(this, hostShown.isEmpty() ? QStringLiteral("Connected to RPROODS")
                                                  : QStringLiteral("Connected to database hosted on ") + hostShown);
        AppLog(9, "END", LogType::Exit, area);
    };
    RunInBackground(".btnReconnectClick", std::move(steps));
}

// The grid shows one letter at a time, while VendorList holds the choices for all of them. This
// must therefore run before the grid is cleared or refilled.
void TfrmKestrelConfig::MergeShownVendors() { MergeVendorRows(FStore.Settings().VendorList, VendorFilter->ShownVendors()); }

void TfrmKestrelConfig::LoadVendors()
{
    // Without a letter there is nothing to ask for, and a load during other work would compete
    // with it. Nothing has been changed at this point, so returning is harmless to the choices on
    // screen.
    if (VendorFilter->FilterChar().isEmpty() || Busy())
        return;
    // Merging comes before clearing. In the reverse order the grid would be empty when read, and
    // the choices made for the previous letter would be lost.
    MergeShownVendors();
    VendorFilter->ClearVendors();
    FVendorsLoaded = true;  // the list now holds every choice made on screen
    // The tabs and the buttons take no clicks meanwhile (a second letter
    // would start a second load); the progress window is no part of them.
    auto progress = std::make_shared<vk::TProgressWindow>(this);
    progress->setWindowTitle(QStringLiteral("NRV Software"));
    progress->TaskTitle->setText(QStringLiteral("Loading vendors..."));
    progress->show();
    auto vendors = std::make_shared<QVector<TVendorName>>();
    TBackgroundSteps steps;
    // The letter is read from the tab now, on the window's thread; the work must not touch
    // controls.
    steps.Work = [vendors, letter = VendorFilter->FilterChar(), settings = FStore.Settings(), database = &FDatabase] {
        TSessionGuard session = OpenSessionTellingSupport(TConnectorNotices(settings), *database, settings.DbHostName);
        *vendors = ReadVendorNames(session.Connection(), letter);
        session.Release();
    };
    steps.Finally = [progress] { progress->close(); };
    steps.Done = [this, vendors] { ShowVendors(*vendors); };
    // The grid was cleared before the load, so it stays empty after a failure; the choices made
    // earlier are still in VendorList.
    steps.Failed = [this](const std::exception&) { vk::ShowError(this, QStringLiteral("Unable to load vendors -- please contact tech support")); };
    RunInBackground(".cbUseVendorFiltersClick", std::move(steps));
}

void TfrmKestrelConfig::ShowVendors(const QVector<TVendorName>& AVendors)
{
    // With no match the grid is not touched, so the caller decides what it holds meanwhile:
    // LoadVendors has cleared it, whereas a reconnect leaves the earlier rows.
    if (AVendors.isEmpty()) {
        vk::ShowMessage(this, QStringLiteral("No vendors match the current filter"));
        return;
    }
    VendorFilter->ShowVendors(AVendors, FStore.Settings().VendorList);
}

void TfrmKestrelConfig::cbUseVendorFiltersClick()
{
    // Clearing the box loads nothing and removes nothing: the vendors chosen stay in the list, and
    // only the setting changes at the next Save.
    if (VendorFilter->UseVendorFilters())
        LoadVendors();
}

void TfrmKestrelConfig::btnVendorFilterZeroClick(QPushButton* ASender)
{
    // Checked before the letter changes. LoadVendors would refuse as well, but by then the new
    // letter would be marked above the old letter's vendors.
    if (Busy())
        return;
    // Must come first, because LoadVendors reads the chosen letter back from the tab. With filters
    // off, the letter is chosen and nothing is loaded.
    VendorFilter->ChooseLetter(ASender);
    cbUseVendorFiltersClick();
}

void TfrmKestrelConfig::btnSelectAllVendorsClick() { VendorFilter->SetAllSelected(true); }

void TfrmKestrelConfig::btnUnselectAllVendorsClick() { VendorFilter->SetAllSelected(false); }

void TfrmKestrelConfig::btnPreviewClick(TClientIDPanel* ARow)
{
    // Reads a number from a label and gives -999 when there is none: " 12 " gives 12, while an
    // empty label or "A1" gives -999.
    auto number = [](const QLabel* ALabel) {
        bool ok = false;
        const int value = ALabel->text().trimmed().toInt(&ok);
        return ok ? value : -999;
    };
    if (Busy())
        return;
    // The preview lives until its window closes (or its query failed).
    auto* preview = new TfrmPreview(this, {pgcMain, btnSave->parentWidget()});
    // Lets Busy() see the preview's query. The pointer clears itself when the preview is deleted,
    // so nothing has to reset it.
    FPreview = preview;
    // Set before Execute, so that an early end is caught too. The deletion is deferred because the
    // callback is invoked by the preview itself, which must not vanish in the middle of its own
    // method.
    preview->OnFinished = [preview] { preview->deleteLater(); };
    preview->Execute(FDatabase, number(ARow->lblSbsNo), number(ARow->lblStoreNo), FStore.Settings());
}

// The package is made and sent off the window's thread; the progress window
// shows its steps meanwhile and closes before the outcome is shown.
void TfrmKestrelConfig::btnTransmitConfigurationToSupportClick()
{
    std::shared_ptr<vk::TProgressWindow> progress = NewSupportProgressWindow(this);
    progress->show();
    // The work holds only this guarded pointer, while the done step holds the owning one. A step
    // text posted late then finds null instead of a destroyed window.
    const QPointer<vk::TProgressWindow> shown = progress.get();
    TWindowWork* work = FWork;
    auto outcome = std::make_shared<TSupportPackageOutcome>();
    RunInBackground(
        ".btnTransmitConfigurationToSupportClick",
        [outcome, work, shown, settings = FStore.Settings()] {
            *outcome = SendSupportPackage(settings, [work, shown](const QString& AText) {
                work->Post([shown, AText] {
                    if (shown)
                        shown->UpdateGauge(AText);
                });
            });
        },
        [this, outcome, progress] {
            progress->close();
            ShowSupportPackageOutcome(this, *outcome);
        });
}

// ----- the last upload and the run request ---------------------------------------------------

void TfrmKestrelConfig::ShowRunImmediateState() { Inventories->ShowRunRequest(FStore.Settings().RunImmediate); }

// The journal of runs knows it best; the setting stands in until it is read, or when it holds none.
void TfrmKestrelConfig::ShowLastSuccessfulUpload()
{
    // Not valid both before the journal is read and when it holds no successful upload; either way
    // the date from the settings is used. A journal time is turned into local time first.
    const QDateTime journal = History->LastSuccessfulUpload();
    const vk::TDateTime last = journal.isValid() ? vk::DateTimeFromQt(journal.toLocalTime()) : FStore.Settings().LastSuccessfulUpload;
    Inventories->ShowLastSuccessfulUpload(last, Now());
}

// ----- Save and Close --------------------------------------------------------------------------

void TfrmKestrelConfig::btnSaveClick()
{
    // A refusal leaves the status line alone, as the check that refused has already told the
    // operator why.
    if (StoreControls())
        lblStatus->setText(FStoresLoaded ? QStringLiteral("Configuration saved.")
                                         : QStringLiteral("Configuration saved; the stored client IDs were kept, as the stores "
                                                          "could not be read."));
}

void TfrmKestrelConfig::btnCancelClick() { close(); }

// Escape presses "Close", whichever control has the focus.
void TfrmKestrelConfig::keyPressEvent(QKeyEvent* AEvent)
{
    // Handled here and not passed on, so the base class does not act on the same key.
    if (AEvent->key() == Qt::Key_Escape) {
        btnCancelClick();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

void TfrmKestrelConfig::btnRunImmediateClick()
{
    // Kept so that a refused save can put the earlier state back, whichever it was.
    const bool before = FStore.Settings().RunImmediate;
    // Setting RunImmediate alone would not do, since StoreControls overwrites it with this flag
    // just before saving. The setting is raised as well so that the window shows the request at
    // once.
    FRunRequested = true;
    FStore.Settings().RunImmediate = true;
    ShowRunImmediateState();
    const bool saved = StoreControls();
    // The request went out with this save (or not at all): a later Save must
    // not ask for a run again once the service has taken this one up.
    FRunRequested = false;
    // The request did not reach the file, so the display must not claim it. The status line keeps
    // its text.
    if (!saved) {
        FStore.Settings().RunImmediate = before;
        ShowRunImmediateState();
        return;
    }
    lblStatus->setText(QStringLiteral("\"Run Immediately\" set"));
}

bool TfrmKestrelConfig::CheckTimeBoxes()
{
    QString message;
    // Gives null when every time box can be read; otherwise it returns the first bad box, made
    // visible, and fills the message.
    QLineEdit* box = Inventories->Schedule().RevealFirstInvalidBox(message);
    if (!box)
        return true;
    // The schedule is on the first tab. It is brought up before the focus is set, so the operator
    // sees the box while reading the message.
    pgcMain->setCurrentIndex(0);
    box->setFocus();
    vk::ShowMessage(this, QStringLiteral("Nothing was saved. ") + message);
    return false;
}

bool TfrmKestrelConfig::CheckClientIDRows()
{
    // When the stores were not read the rows are not checked, because StoreGrids leaves the stored
    // client IDs alone in that case. The callback brings up the grid's tab when the check needs
    // the operator's attention.
    return !FStoresLoaded || Inventories->StoreGrid().ConfirmForSave([this] { pgcMain->setCurrentIndex(0); });
}

// The file keeps one byte a character: a character Latin-1 cannot hold would
// come back as "?" (a password that no longer logs in), so it stops Save.
bool TfrmKestrelConfig::CheckStorableText()
{
    QString unstorable;
    // Searches all the tabs, not just the one in front, and reports one box at a time.
    if (!FocusUnstorableBox(pgcMain, unstorable))
        return true;
    vk::ShowMessage(this, QStringLiteral("Nothing was saved. \"%1\" cannot be stored: the configuration file keeps Latin-1 "
                                         "characters only. The box holding it has the focus.")
                              .arg(unstorable));
    return false;
}

bool TfrmKestrelConfig::StoreControls()
{
    // All checks come before the first change to the settings, so a refusal leaves them as they
    // were. The first check that fails ends the row, and the operator gets one complaint at a
    // time.
    if (!CheckTimeBoxes() || !CheckClientIDRows() || !CheckStorableText())
        return false;
    Inventories->Schedule().rgSchedulingClick();  // a box revealed by a refused Save goes back behind its mode
    StoreGrids();
    Inventories->Schedule().StoreSchedule(FStore.Settings());
    // Applies the chosen level to this program at once, without waiting for the file to be read
    // again.
    vk::SetAppLogLevel(Advanced->LoggingLevel());
    StoreEndPointsAndAdvanced();
    // The service's own keys keep what the file holds now; a run is requested
    // only when it was asked for in this window.
    FStore.Settings().RunImmediate = FRunRequested;
    // Comes last, once the grids, the schedule, the boxes and the run request are all in the
    // settings. An exception from here passes to the handler's wrapper, so no "saved" text
    // appears.
    FStore.SaveAdministratorConfig();
    return true;
}

void TfrmKestrelConfig::StoreGrids()
{
    // The earlier list is passed along with the rows, so the new entries are built with the stored
    // ones at hand. An unread grid would look like a shop without stores, hence the condition.
    if (FStoresLoaded)
        FStore.Settings().ClientIDList = ClientIDEntries(Inventories->StoreGrid().Rows(), FStore.Settings().ClientIDList);
    FStore.Settings().UseVendorFilters = VendorFilter->UseVendorFilters();
    if (FVendorsLoaded) {
        // The order matters: merging first records what was unticked on screen, then the drop
        // removes those entries. Dropping first would leave vendors unticked just now in the saved
        // list.
        MergeShownVendors();
        DropUnselectedVendors(FStore.Settings().VendorList);
    }
}

void TfrmKestrelConfig::StoreEndPointsAndAdvanced() { ReadEndPointsAndAdvanced(FStore.Settings()); }

void TfrmKestrelConfig::ReadEndPointsAndAdvanced(TConnectorSettings& ASettings) const
{
    // Writes into the settings given, so the same reading serves Save, with the real settings, and
    // ShownSettings, with a copy.
    EndPoints->ReadEndPoints(ASettings);
    Advanced->ReadAdvanced(ASettings);
}

TConnectorSettings TfrmKestrelConfig::ShownSettings() const
{
    // Works on a copy, so a test can use unsaved entries without changing what the window holds in
    // memory.
    TConnectorSettings shown = FStore.Settings();
    ReadEndPointsAndAdvanced(shown);
    return shown;
}

// ----- connection tests, Push Last and Check Service ------------------------------------------------

namespace {

void Show(QWidget* AParent, const TActionOutcome& AOutcome)
{
    // Shows the boxes one after another in the order the action added them; an outcome without
    // boxes shows nothing.
    for (const TActionOutcome::TBox& box : AOutcome.Boxes) {
        if (box.Error)
            vk::ShowError(AParent, box.Text);
        else
            vk::ShowMessage(AParent, box.Text);
    }
}

}  // namespace

void TfrmKestrelConfig::RunAction(const char* AHandler, std::function<TActionOutcome()> AAction)
{
    // The action only returns its messages, as it runs off the window's thread; the boxes are
    // opened afterwards by the done step.
    auto outcome = std::make_shared<TActionOutcome>();
    RunInBackground(AHandler, [outcome, AAction = std::move(AAction)] { *outcome = AAction(); }, [this, outcome] { Show(this, *outcome); });
}

void TfrmKestrelConfig::btnTestKestrelFTPClick()
{
    // The test uses what is on screen; the settings in memory take the
    // account (the file is not written).
    const TConnectorSettings shown = ShownSettings();
    // Host, user and password are taken over in memory, because the end-point below is built from
    // these settings and not from the copy.
    TConnectorSettings& settings = FStore.Settings();
    settings.FtpHost = shown.FtpHost;
    settings.FtpUserName = shown.FtpUserName;
    settings.FtpPassword = shown.FtpPassword;
    const bool sftp = shown.UseSftp;
    TKestrelEndPoint endPoint = sftp ? SftpEndPoint(settings) : FtpEndPoint(settings);
    // The directory is not among the values taken over, so the one on screen is put in separately.
    endPoint.Directory = shown.FtpDirectory;
    RunAction(".btnTestKestrelFTPClick", [endPoint, sftp] { return TestKestrelFTP(endPoint, sftp); });
}

void TfrmKestrelConfig::btnTestKestrelEmailClick()
{
    QString address = QLatin1String(TestEmailPlaceholder);
    // Leaving the prompt without an answer ends the test before anything is sent.
    if (!vk::PromptForString(QStringLiteral("Send test email to"), address, 100, false, true))
        return;
    // The test uses what is on screen; the settings in memory stay as they are.
    const TConnectorSettings shown = ShownSettings();
    // The end-point is built while the lambda is created, so later edits in the boxes do not
    // affect a test under way.
    RunAction(".btnTestKestrelEmailClick", [endPoint = SmtpEndPoint(shown), address] { return TestKestrelEmail(endPoint, address); });
}

void TfrmKestrelConfig::btnTestNRVFTPClick()
{
    const TConnectorSettings shown = ShownSettings();
    RunAction(".btnTestNRVFTPClick", [user = shown.NrvFtpUserName, password = shown.NrvFtpPassword, directory = shown.FtpDirectory] {
        return TestSupportFTP(user, password, directory);
    });
}

void TfrmKestrelConfig::btnTestNRVServicesClick()
{
    // Removes the previous answer, so that an old result is not taken for that of the test now
    // running.
    lblStatus->clear();
    auto answer = std::make_shared<QString>();
    RunInBackground(".btnTestNRVServicesClick", [answer] { *answer = TestSupportServices(); }, [this, answer] { lblStatus->setText(*answer); });
}

void TfrmKestrelConfig::btnPushLastClick()
{
    // Taken from the grid as shown, so client IDs and addresses typed but not yet saved are used.
    QVector<std::pair<QString, QString>> rows;
    for (const TClientIDRow& row : Inventories->StoreGrid().Rows())
        rows.push_back({row.ClientID, row.EmailAddr});
    const TConnectorSettings shown = ShownSettings();
    // The channels follow the boxes as they stand, whereas the settings passed below are those in
    // memory: ticking e-mail without saving already pushes by e-mail.
    const TPushChannels channels{shown.UseFtpToUploadFiles, shown.UseSftp, shown.UseEmailToUploadFiles};
    TWindowWork* work = FWork;
    // The work calls this from its own thread, so the label is set through a post. Capturing the
    // window is sound because its destructor ends FWork before anything else.
    const auto status = [this, work](const QString& AText) { work->Post([this, AText] { lblStatus->setText(AText); }); };
    // Closing the window ends the transfer under way and sends nothing more.
    // The push works on a copy: the window may change its settings meanwhile.
    RunAction(".btnPushLastClick", [settings = FStore.Settings(), clients = PushClients(rows), channels, status, work] {
        return PushLastBatches(settings, clients, channels, status, [work] { return work->StopRequested(); });
    });
}

// The configuration window's "Check Service" button.
void TfrmKestrelConfig::btnCheckServiceClick()
{
    // The form is a local object, so it is gone as soon as Execute returns.
    TfrmCheckService form(this);
    form.Execute(QLatin1String(ServiceName));
}

}  // namespace kestrel
