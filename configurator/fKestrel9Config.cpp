#include "fKestrel9Config.h"

#include "fKestrel9Preview.h"
#include "dVkStatus.h"
#include "uKestrelBatchNames.h"
#include "uKestrelConfigKeys.h"
#include "uKestrelGridLists.h"
#include "uKestrelGridPanels.h"
#include "uKestrelListReads.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "fKestrelCheckService.h"
#include "fKestrelAdvancedTab.h"
#include "fKestrelEndPointsTab.h"
#include "fKestrelSchedulePanel.h"
#include "fKestrelSupportProgress.h"
#include "fVkGetString.h"
#include "uKestrelConnectionTests.h"
#include "uKestrelFormWidgets.h"
#include "uKestrelDatabase.h"
#include "uKestrelSupportNotices.h"
#include "uKestrelTimeEntry.h"
#include "uKestrelWindowWork.h"
#include "uVkControlGrid.h"
#include "uVkLogging.h"
#include "uVkMessages.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QScreen>
#include <QKeyEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace kestrel {

using vk::AppLog;
namespace LogType = vk::LogType;

namespace {

constexpr const char* ClassName = "TfrmKestrelConfig";
const QString DatabaseDownMessage = QStringLiteral("Unable to connect to Oracle database -- please contact tech support");

QString Method(const char* AHandler) { return QLatin1String(ClassName) + QLatin1String(AHandler); }

}  // namespace

QString TfrmKestrelConfig::KestrelWebAddress() { return QStringLiteral("www.kestrelinventory.com"); }

TfrmKestrelConfig::TfrmKestrelConfig(TConfigStore& AStore, TKestrelDatabase& ADatabase, QWidget* AParent)
    : QWidget(AParent), FStore(AStore), FDatabase(ADatabase)
{
    setObjectName(QLatin1String(ClassName));
    setWindowTitle(KestrelWebAddress() + QStringLiteral(" Connector Configuration"));
    setMinimumWidth(700);
    setMaximumWidth(870);
    resize(854, 682);

    auto* layout = new QVBoxLayout(this);
    pgcMain = new QTabWidget;
    pgcMain->addTab(BuildInventoriesTab(), QStringLiteral("Inventories"));
    pgcMain->addTab(BuildFiltersTab(), QStringLiteral("Filters"));
    EndPoints = new TEndPointsTab;
    pgcMain->addTab(EndPoints, QStringLiteral("Kestrel End-Points"));
    Advanced = new TAdvancedTab;
    pgcMain->addTab(Advanced, QStringLiteral("Advanced"));
    layout->addWidget(pgcMain, 1);
    lblStatus = new QLabel;
    lblStatus->setAlignment(Qt::AlignCenter);
    lblStatus->setWordWrap(true);
    layout->addWidget(lblStatus);
    layout->addWidget(BuildButtonRow());

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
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
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
}

// ----- building the window ------------------------------------------------------------------

QWidget* TfrmKestrelConfig::BuildInventoriesTab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(BoldLabel(QStringLiteral("For each store to be scanned, enter the client ID provided to you by ") +
                                KestrelWebAddress()));
    grdClientIDs = new vk::TControlGrid;
    grdClientIDs->setObjectName(QStringLiteral("grdClientIDs"));
    const int indent = grdClientIDs->frameWidth() + 1;
    QWidget* header = GridHeader(ClientIDColumns(),
                                 {{{QStringLiteral("lblSbsNo"), QStringLiteral("lblSbsName")}, QStringLiteral("Subsidiary")},
                                  {{QStringLiteral("lblStoreNo"), QStringLiteral("lblStoreName")}, QStringLiteral("Store")},
                                  {{QStringLiteral("edtClientID")}, QStringLiteral("Client ID")},
                                  {{QStringLiteral("edtEmailAddr")}, QStringLiteral("Email Address (optional)")}},
                                 indent);
    SubHeader(header, ClientIDColumns(),
              {{"lblSbsNo", QStringLiteral("Num")},
               {"lblSbsName", QStringLiteral("Name")},
               {"lblStoreNo", QStringLiteral("Num")},
               {"lblStoreCode", QStringLiteral("Code")},
               {"lblStoreName", QStringLiteral("Name")}},
              indent);
    // The two single headers stand on the lower line, beside "Num" and "Name".
    for (QLabel* label : header->findChildren<QLabel*>())
        if (label->text() == QLatin1String("Client ID") || label->text() == QLatin1String("Email Address (optional)"))
            label->move(label->x(), header->height() - label->height());
    layout->addWidget(header);
    layout->addWidget(grdClientIDs, 1);
    layout->addWidget(BoldLabel(QStringLiteral("Then set the schedule for scanning your inventory")));
    layout->addWidget(BuildScheduleSection());
    return tab;
}

QWidget* TfrmKestrelConfig::BuildScheduleSection()
{
    Schedule = new TSchedulePanel;
    // Beside both: the last upload and the run buttons.
    auto* actions = new QVBoxLayout;
    lblLastSuccessfulUpload = new QLabel;
    lblLastSuccessfulUpload->setAutoFillBackground(true);
    lblLastSuccessfulUpload->setMargin(3);
    btnRunImmediate = new QPushButton(QStringLiteral("Run Immediately"));
    btnRunImmediate->setToolTip(QStringLiteral("Click this to set a flag in the configuration that tells the service to "
                                               "perform an extract as soon as possible."));
    btnPushLast = new QPushButton(QStringLiteral("Push Last"));
    btnPushLast->setToolTip(
        QStringLiteral("Push last set of batch files up to Kestrel.  This is useful for testing the FTP connection."));
    actions->addWidget(lblLastSuccessfulUpload);
    actions->addWidget(btnRunImmediate);
    actions->addWidget(btnPushLast);
    actions->addStretch(1);
    Schedule->AddBeside(actions);
    return Schedule;
}

QWidget* TfrmKestrelConfig::BuildFiltersTab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    cbUseVendorFilters = new QCheckBox(QStringLiteral("Use vendor filter"));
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
    btnSelectAllVendors = new QPushButton(QStringLiteral("Select All"));
    btnUnselectAllVendors = new QPushButton(QStringLiteral("Unselect All"));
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
        letters->addWidget(button, i % perColumn, i / perColumn);
    }
    auto* letterColumn = new QVBoxLayout;
    letterColumn->addLayout(letters);
    letterColumn->addStretch(1);
    body->addLayout(letterColumn);
    layout->addLayout(body, 1);
    return tab;
}

QWidget* TfrmKestrelConfig::BuildButtonRow()
{
    btnCheckService = new QPushButton(QStringLiteral("Check Service"));
    btnSendLogs = new QPushButton(QStringLiteral("Send Logs"));
    btnSendLogs->hide();
    btnSave = new QPushButton(QStringLiteral("Save"));
    btnCancel = new QPushButton(QStringLiteral("Close"));
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(btnCheckService);
    layout->addWidget(btnSendLogs);
    layout->addStretch(1);
    layout->addWidget(btnSave);
    layout->addWidget(btnCancel);
    return row;
}

void TfrmKestrelConfig::ConnectHandlers()
{
    auto guarded = [this](const char* AHandler, std::function<void()> AWork) {
        return [this, AHandler, AWork = std::move(AWork)] { vk::RunHandler(this, Method(AHandler).toLatin1().constData(), AWork); };
    };
    connect(btnSave, &QPushButton::clicked, this, guarded(".btnSaveClick", [this] { btnSaveClick(); }));
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnRunImmediate, &QPushButton::clicked, this, guarded(".btnRunImmediateClick", [this] { btnRunImmediateClick(); }));
    connect(Schedule->rbIntervals, &QRadioButton::toggled, this, [this] { Schedule->rgSchedulingClick(); });
    connect(Schedule->spnScanInterval, &QTimeEdit::userTimeChanged, this, [this] { Schedule->NoteIntervalEdited(); });
    for (QLineEdit* box : Schedule->TimeBoxes())
        connect(box, &QLineEdit::editingFinished, this, guarded(".ValidateTimeControl", [this, box] {
                    // Close still closes when it takes the focus from a box that cannot be read.
                    Schedule->ValidateTimeControl(box, QApplication::focusWidget() == btnCancel);
                }));
    for (QPushButton* letter : VendorFilterButtons)
        connect(letter, &QPushButton::clicked, this,
                guarded(".btnVendorFilterZeroClick", [this, letter] { btnVendorFilterZeroClick(letter); }));
    connect(cbUseVendorFilters, &QCheckBox::clicked, this, [this] { cbUseVendorFiltersClick(); });
    connect(btnSelectAllVendors, &QPushButton::clicked, this, guarded(".btnSelectAllVendorsClick", [this] { btnSelectAllVendorsClick(); }));
    connect(btnUnselectAllVendors, &QPushButton::clicked, this,
            guarded(".btnUnselectAllVendorsClick", [this] { btnUnselectAllVendorsClick(); }));
    connect(Advanced->btnTransmitConfigurationToSupport, &QPushButton::clicked, this,
            guarded(".btnTransmitConfigurationToSupportClick", [this] { btnTransmitConfigurationToSupportClick(); }));
    connect(btnCheckService, &QPushButton::clicked, this, guarded(".btnCheckServiceClick", [this] { btnCheckServiceClick(); }));
    connect(EndPoints->btnTestKestrelFTP, &QPushButton::clicked, this, guarded(".btnTestKestrelFTPClick", [this] { btnTestKestrelFTPClick(); }));
    connect(EndPoints->btnTestKestrelEmail, &QPushButton::clicked, this, guarded(".btnTestKestrelEmailClick", [this] { btnTestKestrelEmailClick(); }));
    connect(Advanced->btnTestNRVFTP, &QPushButton::clicked, this, guarded(".btnTestNRVFTPClick", [this] { btnTestNRVFTPClick(); }));
    connect(Advanced->btnTestNRVServices, &QPushButton::clicked, this, guarded(".btnTestNRVServicesClick", [this] { btnTestNRVServicesClick(); }));
    connect(Advanced->btnReconnect, &QPushButton::clicked, this, guarded(".btnReconnectClick", [this] { btnReconnectClick(); }));
    connect(btnPushLast, &QPushButton::clicked, this, guarded(".btnPushLastClick", [this] { btnPushLastClick(); }));
}

// ----- start-up --------------------------------------------------------------------------------

void TfrmKestrelConfig::FormCreate()
{
    const char* area = "FormCreate";
    vk::AppLogEnter(1, area);
    FStore.Settings().RunImmediate = false;
    FilterChar.clear();
    CurrentFilterButton = nullptr;
    QString step;
    try {
        step = QStringLiteral("Checking Chilkat installation");
        // The SFTP library is linked into the program: there is nothing to
        // register, and no code is ever loaded from a folder at run time.
        AppLog(5, "The SFTP library is part of the program; no component needs registering", LogType::Info, area);
        step = QStringLiteral("loading configuration");
        const bool loaded = FStore.LoadConfig();
        ShowConfigLoadOutcome(loaded);
        step = QStringLiteral("populating controls");
        ShowSettings();
    } catch (const std::exception& e) {
        vk::AppLogExc(e, QStringLiteral("FormCreate while ") + step);
    }
    vk::AppLogExit(1, area);
}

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

void TfrmKestrelConfig::ShowSettings()
{
    const TConnectorSettings& s = FStore.Settings();
    cbUseVendorFilters->setChecked(s.UseVendorFilters);
    Schedule->ShowSchedule(s);

    Advanced->ShowAdvanced(s);
    ShowRunImmediateState();
    EndPoints->ShowEndPoints(s);
    ShowLastSuccessfulUpload();
}

bool TfrmKestrelConfig::Busy() const { return FInitPending || FWork->Busy() || (FPreview && FPreview->Busy()); }

void TfrmKestrelConfig::RunInBackground(const char* AHandler, TBackgroundSteps ASteps)
{
    auto steps = std::make_shared<TBackgroundSteps>(std::move(ASteps));
    auto work = std::move(steps->Work);
    FWork->Start(std::move(work), [this, AHandler, steps](std::exception_ptr AError) {
        if (steps->Finally)
            steps->Finally();
        const QString method = Method(AHandler);
        if (AError && steps->Failed) {
            try {
                std::rethrow_exception(AError);
            } catch (const std::exception& e) {
                vk::AppLogExc(e, method);
                steps->Failed(e);
                return;
            } catch (...) {
            }
        }
        vk::RunHandler(this, method.toLatin1().constData(), [&] {
            if (AError)
                std::rethrow_exception(AError);
            if (steps->Done)
                steps->Done();
        });
    });
}

void TfrmKestrelConfig::RunInBackground(const char* AHandler, std::function<void()> AWork, std::function<void()> ADone)
{
    RunInBackground(AHandler, TBackgroundSteps{std::move(AWork), std::move(ADone), {}, {}});
}

void TfrmKestrelConfig::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    if (FInitDone)
        return;
    FInitDone = true;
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
    const auto started = qScopeGuard([this] { FInitPending = false; });  // the reads are under way (or failed to start)
    AppLog(9, "BEGIN", LogType::Enter, area);
    pgcMain->setCurrentIndex(0);
    QString letter;
    if (cbUseVendorFilters->isChecked() && !FStore.Settings().VendorList.isEmpty() && !FStore.Settings().VendorList.first().isEmpty())
        letter = FStore.Settings().VendorList.first().left(1);
    const bool vendorFilters = cbUseVendorFilters->isChecked();
    struct TRead {
        bool Failed = false;
        bool StoresRead = false;
        bool VendorsRead = false;
        QVector<TStoreRow> Stores;
        QVector<TVendorName> Vendors;
    };
    auto read = std::make_shared<TRead>();
    auto box = std::make_shared<vk::TVkWaitBox>(this, QStringLiteral("Connecting to database, please wait..."));
    const auto say = WaitBoxText(box.get());
    TBackgroundSteps steps;
    steps.Work = [read, say, letter, vendorFilters, area, settings = FStore.Settings(), database = &FDatabase] {
        // Each failure is logged here and told once, by the window.
        auto attempt = [&read, &area](const std::function<void()>& AStep) {
            try {
                AStep();
            } catch (const std::exception& e) {
                vk::AppLogExc(e, area);
                read->Failed = true;
            }
            return !read->Failed;
        };
        if (!attempt([&settings, database] { GetSessionTellingSupport(TConnectorNotices(settings), *database, settings.DbHostName); }))
            return;
        const auto release = qScopeGuard([&area, database] {
            try {
                database->ReleaseSession();
            } catch (const std::exception& e) {
                vk::LogSwallowed(area, "releasing the database session", e);
            }
        });
        say(QStringLiteral("Loading stores, please wait..."));
        if (!attempt([&read, database] { read->Stores = ReadStoreRows(database->Session()); }))
            return;
        read->StoresRead = true;
        if (!vendorFilters)
            return;
        say(QStringLiteral("Loading vendors, please wait..."));
        if (!letter.isEmpty() && attempt([&read, &letter, database] { read->Vendors = ReadVendorNames(database->Session(), letter); }))
            read->VendorsRead = true;
    };
    steps.Finally = [box] { box->hide(); };
    steps.Done = [this, read, letter, vendorFilters, area] {
        if (read->StoresRead)
            ShowStores(read->Stores);
        if (vendorFilters && read->StoresRead)
            FilterChar = letter;
        if (read->VendorsRead)
            ShowVendors(read->Vendors);
        if (read->Failed)
            vk::ShowError(this, DatabaseDownMessage);
        if (!FStoresLoaded)
            lblStatus->setText(QStringLiteral("The stores could not be read: Save keeps the client IDs stored before."));
        AppLog(9, "END", LogType::Exit, area);
    };
    RunInBackground(".WMConfigInit", std::move(steps));
}

// Sets the text of ABox from the work's thread.
std::function<void(const QString&)> TfrmKestrelConfig::WaitBoxText(vk::TVkWaitBox* ABox) const
{
    const QPointer<vk::TVkWaitBox> box = ABox;
    TWindowWork* work = FWork;
    return [work, box](const QString& AText) {
        work->Post([box, AText] {
            if (box)
                box->SetText(AText);
        });
    };
}

// ----- grids -----------------------------------------------------------------------------------

void TfrmKestrelConfig::ShowStores(const QVector<TStoreRow>& AStores)
{
    // What was typed into rows already shown wins over the stored entries.
    QStringList typed;
    for (int i = 0; i < grdClientIDs->PanelCount(); ++i) {
        const auto* row = static_cast<TClientIDPanel*>(grdClientIDs->GetPanel(i));
        typed << row->lblSbsNo->text() + QLatin1Char('.') + row->lblStoreNo->text() + QLatin1Char('=') +
                     row->edtClientID->text() + QLatin1Char(';') + row->edtEmailAddr->text();
    }
    if (AStores.isEmpty())
        vk::ShowMessage(this, QStringLiteral("No stores defined in Retail Pro database -- please configure Retail Pro"));
    grdClientIDs->BeginUpdate();
    const auto shownAtEnd = qScopeGuard([this] { grdClientIDs->EndUpdate(); });
    grdClientIDs->Clear();
    const QStringList& stored = typed.isEmpty() ? FStore.Settings().ClientIDList : typed;
    QStringList shown;  // "sbs.store" of the rows of Retail Pro's stores
    for (const TStoreRow& store : AStores) {
        shown << store.SbsNo + QLatin1Char('.') + store.StoreNo;
        QString clientID;
        QString emailAddr;
        FindClientID(stored, store.SbsNo, store.StoreNo, clientID, emailAddr);
        if (!typed.isEmpty() && clientID.isEmpty() && IndexOfName(typed, store.SbsNo + QLatin1Char('.') + store.StoreNo) < 0)
            FindClientID(FStore.Settings().ClientIDList, store.SbsNo, store.StoreNo, clientID, emailAddr);
        AddStoreRow(new TClientIDPanel(store.SbsNo, store.SbsName, store.StoreNo, store.StoreCode, store.StoreName, clientID, emailAddr));
    }
    AddRowsOfStoresNotInRetailPro(stored, shown);
    FStoresLoaded = true;
}

// The mappings of stores Retail Pro does not list (any more) get rows of their
// own, so that Save writes exactly what the grid shows.
void TfrmKestrelConfig::AddRowsOfStoresNotInRetailPro(const QStringList& AStored, const QStringList& AShown)
{
    for (const QString& entry : AStored) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? QString() : entry.left(eq).trimmed();
        if (name.isEmpty() || AShown.contains(name, Qt::CaseInsensitive))
            continue;
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        const QString sbsNo = dot < 0 ? QString() : name.left(dot);
        const QString storeNo = dot < 0 ? name : name.mid(dot + 1);
        QString clientID;
        QString emailAddr;
        FindClientID(AStored, sbsNo, storeNo, clientID, emailAddr);
        if (clientID.trimmed().isEmpty())
            continue;
        auto* row = new TClientIDPanel(sbsNo, QString(), storeNo, QString(), QString(), clientID, emailAddr);
        row->MarkNotInRetailPro();
        AddStoreRow(row);
    }
}

void TfrmKestrelConfig::AddStoreRow(TClientIDPanel* ARow)
{
    connect(ARow->btnPreview, &QPushButton::clicked, this, [this, ARow] {
        vk::RunHandler(this, Method(".btnPreviewClick").toLatin1().constData(), [this, ARow] { btnPreviewClick(ARow); });
    });
    grdClientIDs->AddPanel(ARow);
}

void TfrmKestrelConfig::ReloadStores()
{
    auto stores = std::make_shared<QVector<TStoreRow>>();
    RunInBackground(
        ".ReloadStores",
        [stores, settings = FStore.Settings(), database = &FDatabase] {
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
    vk::SetAppLogLevel(9);
    AppLog(9, "BEGIN", LogType::Enter, area);
    auto box = std::make_shared<vk::TVkWaitBox>(this, QStringLiteral("Connecting..."));
    if (FDatabase.Session()) {
        AppLog(7, "Releasing existing session", LogType::Info, area);
        FDatabase.ResetSession();
    }
    FStore.Settings().DbHostName = Advanced->edtDBHostname->text().trimmed();
    AppLog(7, QStringLiteral("Host name set to \"%1\", getting session...").arg(FStore.Settings().DbHostName), LogType::Info, area);
    const QString letter = cbUseVendorFilters->isChecked() ? FilterChar : QString();
    if (!letter.isEmpty()) {
        MergeShownVendors();
        FVendorsLoaded = true;
    }
    auto stores = std::make_shared<QVector<TStoreRow>>();
    auto vendors = std::make_shared<QVector<TVendorName>>();
    TBackgroundSteps steps;
    steps.Work = [stores, vendors, letter, area, settings = FStore.Settings(), database = &FDatabase] {
        GetSessionTellingSupport(TConnectorNotices(settings), *database, settings.DbHostName);
        const auto release = qScopeGuard([area, database] {
            AppLog(7, "Releasing session", LogType::Info, area);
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
    steps.Done = [this, stores, vendors, letter, area] {
        ShowStores(*stores);
        if (!cbUseVendorFilters->isChecked())
            grdVendors->Clear();
        else if (!letter.isEmpty())
            ShowVendors(*vendors);
        vk::ShowMessage(this, Advanced->edtDBHostname->text().isEmpty() ? QStringLiteral("Connected to RPROODS")
                                                              : QStringLiteral("Connected to database hosted on ") + Advanced->edtDBHostname->text());
        AppLog(9, "END", LogType::Exit, area);
    };
    RunInBackground(".btnReconnectClick", std::move(steps));
}

void TfrmKestrelConfig::MergeShownVendors()
{
    QVector<TVendorRow> rows;
    rows.reserve(grdVendors->PanelCount());
    for (int i = 0; i < grdVendors->PanelCount(); ++i) {
        const auto* row = static_cast<TVendorPanel*>(grdVendors->GetPanel(i));
        rows.push_back({row->lblVendCode->text(), row->cbSelected->isChecked()});
    }
    MergeVendorRows(FStore.Settings().VendorList, rows);
}

void TfrmKestrelConfig::LoadVendors()
{
    if (FilterChar.isEmpty() || Busy())
        return;
    MergeShownVendors();
    grdVendors->Clear();
    FVendorsLoaded = true;  // the list now holds every choice made on screen
    // The tabs and the buttons take no clicks meanwhile (a second letter
    // would start a second load); the progress window is no part of them.
    auto progress = std::make_shared<vk::TProgressWindow>(this);
    progress->setWindowTitle(QStringLiteral("NRV Software"));
    progress->TaskTitle->setText(QStringLiteral("Loading vendors..."));
    progress->show();
    auto vendors = std::make_shared<QVector<TVendorName>>();
    TBackgroundSteps steps;
    steps.Work = [vendors, letter = FilterChar, settings = FStore.Settings(), database = &FDatabase] {
        TSessionGuard session = OpenSessionTellingSupport(TConnectorNotices(settings), *database, settings.DbHostName);
        *vendors = ReadVendorNames(session.Connection(), letter);
        session.Release();
    };
    steps.Finally = [progress] { progress->close(); };
    steps.Done = [this, vendors] { ShowVendors(*vendors); };
    steps.Failed = [this](const std::exception&) { vk::ShowError(this, QStringLiteral("Unable to load vendors -- please contact tech support")); };
    RunInBackground(".cbUseVendorFiltersClick", std::move(steps));
}

void TfrmKestrelConfig::ShowVendors(const QVector<TVendorName>& AVendors)
{
    if (AVendors.isEmpty()) {
        vk::ShowMessage(this, QStringLiteral("No vendors match the current filter"));
        return;
    }
    const QSignalBlocker blocker(grdVendors);
    grdVendors->BeginUpdate();
    const auto shownAtEnd = qScopeGuard([this] { grdVendors->EndUpdate(); });
    grdVendors->Clear();
    for (const TVendorName& vendor : AVendors)
        grdVendors->AddPanel(new TVendorPanel(vendor.Code, vendor.Name, VendorSelected(FStore.Settings().VendorList, vendor.Code)));
}

void TfrmKestrelConfig::cbUseVendorFiltersClick()
{
    if (cbUseVendorFilters->isChecked())
        LoadVendors();
}

void TfrmKestrelConfig::SetLetterHighlighted(QPushButton* AButton, bool AHighlighted)
{
    AButton->setStyleSheet(AHighlighted ? QStringLiteral("QPushButton { background-color: #ff0000; color: white; "
                                                         "font-weight: bold; border: 1px solid #a00000; border-radius: 3px; }")
                                        : QString());
}

void TfrmKestrelConfig::btnVendorFilterZeroClick(QPushButton* ASender)
{
    if (Busy())
        return;
    if (CurrentFilterButton)
        SetLetterHighlighted(CurrentFilterButton, false);
    CurrentFilterButton = ASender;
    SetLetterHighlighted(ASender, true);
    FilterChar = ASender->text();
    cbUseVendorFiltersClick();
}

void TfrmKestrelConfig::btnSelectAllVendorsClick()
{
    for (int i = 0; i < grdVendors->PanelCount(); ++i)
        static_cast<TVendorPanel*>(grdVendors->GetPanel(i))->cbSelected->setChecked(true);
}

void TfrmKestrelConfig::btnUnselectAllVendorsClick()
{
    for (int i = 0; i < grdVendors->PanelCount(); ++i)
        static_cast<TVendorPanel*>(grdVendors->GetPanel(i))->cbSelected->setChecked(false);
}

void TfrmKestrelConfig::btnPreviewClick(TClientIDPanel* ARow)
{
    auto number = [](const QLabel* ALabel) {
        bool ok = false;
        const int value = ALabel->text().trimmed().toInt(&ok);
        return ok ? value : -999;
    };
    if (Busy())
        return;
    // The preview lives until its window closes (or its query failed).
    auto* preview = new TfrmPreview(this, {pgcMain, btnSave->parentWidget()});
    FPreview = preview;
    preview->OnFinished = [preview] { preview->deleteLater(); };
    preview->Execute(FDatabase, number(ARow->lblSbsNo), number(ARow->lblStoreNo), FStore.Settings());
}

// The package is made and sent off the window's thread; the progress window
// shows its steps meanwhile and closes before the outcome is shown.
void TfrmKestrelConfig::btnTransmitConfigurationToSupportClick()
{
    std::shared_ptr<vk::TProgressWindow> progress = NewSupportProgressWindow(this);
    progress->show();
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

void TfrmKestrelConfig::ShowRunImmediateState()
{
    SetButtonRed(btnRunImmediate, FStore.Settings().RunImmediate);
    btnRunImmediate->setFixedHeight(btnPushLast->sizeHint().height());
}

void TfrmKestrelConfig::ShowLastSuccessfulUpload()
{
    const TDateTime last = FStore.Settings().LastSuccessfulUpload;
    QPalette palette = lblLastSuccessfulUpload->palette();
    palette.setColor(QPalette::Window, this->palette().color(QPalette::Window));
    bool stale = true;
    if (last <= 0) {
        lblLastSuccessfulUpload->setText(QStringLiteral("Last successful upload: never"));
    } else {
        const QDateTime when = vk::DateTimeToQt(last);
        lblLastSuccessfulUpload->setText(QStringLiteral("Last successful upload: ") +
                                         when.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")));
        stale = when.addDays(2) < Now();
    }
    lblLastSuccessfulUpload->setProperty("stale", stale);
    if (stale)
        palette.setColor(QPalette::Window, QColor(255, 0, 0));
    lblLastSuccessfulUpload->setPalette(palette);
}

// ----- Save and Close --------------------------------------------------------------------------

void TfrmKestrelConfig::btnSaveClick()
{
    if (StoreControls())
        lblStatus->setText(FStoresLoaded ? QStringLiteral("Configuration saved.")
                                         : QStringLiteral("Configuration saved; the stored client IDs were kept, as the stores "
                                                          "could not be read."));
}

void TfrmKestrelConfig::btnCancelClick() { close(); }

// Escape presses "Close", whichever control has the focus.
void TfrmKestrelConfig::keyPressEvent(QKeyEvent* AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        btnCancelClick();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

void TfrmKestrelConfig::btnRunImmediateClick()
{
    const bool before = FStore.Settings().RunImmediate;
    FRunRequested = true;
    FStore.Settings().RunImmediate = true;
    ShowRunImmediateState();
    const bool saved = StoreControls();
    // The request went out with this save (or not at all): a later Save must
    // not ask for a run again once the service has taken this one up.
    FRunRequested = false;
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
    QLineEdit* box = Schedule->RevealFirstInvalidBox(message);
    if (!box)
        return true;
    pgcMain->setCurrentIndex(0);
    box->setFocus();
    vk::ShowMessage(this, QStringLiteral("Nothing was saved. ") + message);
    return false;
}

bool TfrmKestrelConfig::CheckClientIDRows()
{
    if (!FStoresLoaded)
        return true;
    QStringList problems;
    QStringList clientIDs;
    for (int i = 0; i < grdClientIDs->PanelCount(); ++i) {
        auto* panel = static_cast<TClientIDPanel*>(grdClientIDs->GetPanel(i));
        const TClientIDRow row{panel->lblSbsNo->text(), panel->lblStoreNo->text(), panel->edtClientID->text(),
                               panel->edtEmailAddr->text()};
        const QString refusal = ClientIDRowProblem(row);
        if (!refusal.isEmpty()) {
            pgcMain->setCurrentIndex(0);
            panel->edtClientID->setFocus();
            vk::ShowMessage(this, QStringLiteral("Nothing was saved. ") + refusal);
            return false;
        }
        // Stores of one client share its batch.
        const QString clientID = row.ClientID.trimmed();
        if (clientID.isEmpty() || clientIDs.contains(clientID, Qt::CaseInsensitive))
            continue;
        clientIDs << clientID;
        const QString problem = BatchFileNameProblem(clientID);
        if (!problem.isEmpty())
            problems << problem + QLatin1Char('.');
    }
    // Two IDs of one batch file would send one client's stock under the other's name.
    const QVector<QStringList> collisions = BatchFileCollisions(clientIDs);
    if (!collisions.isEmpty()) {
        QStringList refusals;
        for (const QStringList& group : collisions)
            refusals << BatchFileCollisionMessage(group) + QLatin1Char('.');
        pgcMain->setCurrentIndex(0);
        FocusClientID(collisions.first().last());
        vk::ShowMessage(this, QStringLiteral("Nothing was saved. ") + refusals.join(QLatin1Char('\n')) +
                                  QStringLiteral("\nGive each client its own ID."));
        return false;
    }
    if (problems.isEmpty())
        return true;
    return vk::AskYesNo(this, problems.join(QLatin1Char('\n')) + QStringLiteral("\n\nSave anyway?"));
}

void TfrmKestrelConfig::FocusClientID(const QString& AClientID)
{
    for (int i = 0; i < grdClientIDs->PanelCount(); ++i) {
        auto* panel = static_cast<TClientIDPanel*>(grdClientIDs->GetPanel(i));
        if (panel->edtClientID->text().trimmed().compare(AClientID, Qt::CaseInsensitive) == 0) {
            panel->edtClientID->setFocus();
            return;
        }
    }
}

// The file keeps one byte a character: a character Latin-1 cannot hold would
// come back as "?" (a password that no longer logs in), so it stops Save.
bool TfrmKestrelConfig::CheckStorableText()
{
    for (QLineEdit* box : findChildren<QLineEdit*>()) {
        const QString unstorable = UnstorableCharacter(box->text());
        if (unstorable.isEmpty())
            continue;
        for (int page = 0; page < pgcMain->count(); ++page)
            if (pgcMain->widget(page)->isAncestorOf(box))
                pgcMain->setCurrentIndex(page);
        box->setFocus();
        vk::ShowMessage(this, QStringLiteral("Nothing was saved. \"%1\" cannot be stored: the configuration file keeps Latin-1 "
                                             "characters only. The box holding it has the focus.")
                                  .arg(unstorable));
        return false;
    }
    return true;
}

bool TfrmKestrelConfig::StoreControls()
{
    if (!CheckTimeBoxes() || !CheckClientIDRows() || !CheckStorableText())
        return false;
    Schedule->rgSchedulingClick();  // a box revealed by a refused Save goes back behind its mode
    StoreGrids();
    Schedule->StoreSchedule(FStore.Settings());
    vk::SetAppLogLevel(Advanced->spnLoggingLevel->value());
    StoreEndPointsAndAdvanced();
    // The service's own keys keep what the file holds now; a run is requested
    // only when it was asked for in this window.
    FStore.Settings().RunImmediate = FRunRequested;
    FStore.SaveAdministratorConfig();
    return true;
}

void TfrmKestrelConfig::StoreGrids()
{
    if (FStoresLoaded) {
        QVector<TClientIDRow> rows;
        for (int i = 0; i < grdClientIDs->PanelCount(); ++i) {
            const auto* panel = static_cast<TClientIDPanel*>(grdClientIDs->GetPanel(i));
            rows.push_back({panel->lblSbsNo->text(), panel->lblStoreNo->text(), panel->edtClientID->text(),
                            panel->edtEmailAddr->text()});
        }
        FStore.Settings().ClientIDList = ClientIDEntries(rows, FStore.Settings().ClientIDList);
    }
    FStore.Settings().UseVendorFilters = cbUseVendorFilters->isChecked();
    if (FVendorsLoaded) {
        MergeShownVendors();
        DropUnselectedVendors(FStore.Settings().VendorList);
    }
}

void TfrmKestrelConfig::StoreEndPointsAndAdvanced() { ReadEndPointsAndAdvanced(FStore.Settings()); }

void TfrmKestrelConfig::ReadEndPointsAndAdvanced(TConnectorSettings& ASettings) const
{
    EndPoints->ReadEndPoints(ASettings);
    Advanced->ReadAdvanced(ASettings);
}

// ----- connection tests, Push Last and Check Service ------------------------------------------------

namespace {

void Show(QWidget* AParent, const TActionOutcome& AOutcome)
{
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
    auto outcome = std::make_shared<TActionOutcome>();
    RunInBackground(AHandler, [outcome, AAction = std::move(AAction)] { *outcome = AAction(); }, [this, outcome] { Show(this, *outcome); });
}

void TfrmKestrelConfig::btnTestKestrelFTPClick()
{
    // The test uses what is on screen; the settings in memory take it (the file is not written).
    TConnectorSettings& settings = FStore.Settings();
    settings.FtpHost = EndPoints->edtFTPHost->text().trimmed();
    settings.FtpUserName = EndPoints->edtFTPUsername->text().trimmed();
    settings.FtpPassword = EndPoints->edtFTPPassword->text().trimmed();
    const bool sftp = EndPoints->cbSFTP->isChecked();
    TKestrelEndPoint endPoint = sftp ? SftpEndPoint(settings) : FtpEndPoint(settings);
    endPoint.Directory = EndPoints->edtFTPDirectory->text().trimmed();
    RunAction(".btnTestKestrelFTPClick", [endPoint, sftp] { return TestKestrelFTP(endPoint, sftp); });
}

void TfrmKestrelConfig::btnTestKestrelEmailClick()
{
    QString address = QLatin1String(TestEmailPlaceholder);
    if (!vk::PromptForString(QStringLiteral("Send test email to"), address, 100, false, true))
        return;
    // The test uses what is on screen; the settings in memory stay as they are.
    TConnectorSettings shown = FStore.Settings();
    ReadEndPointsAndAdvanced(shown);
    RunAction(".btnTestKestrelEmailClick", [endPoint = SmtpEndPoint(shown), address] { return TestKestrelEmail(endPoint, address); });
}

void TfrmKestrelConfig::btnTestNRVFTPClick()
{
    RunAction(".btnTestNRVFTPClick", [user = Advanced->edtNRVFTPUsername->text(), password = Advanced->edtNRVFTPPassword->text(),
                                      directory = EndPoints->edtFTPDirectory->text().trimmed()] { return TestSupportFTP(user, password, directory); });
}

void TfrmKestrelConfig::btnTestNRVServicesClick()
{
    lblStatus->clear();
    auto answer = std::make_shared<QString>();
    RunInBackground(".btnTestNRVServicesClick", [answer] { *answer = TestSupportServices(); }, [this, answer] { lblStatus->setText(*answer); });
}

void TfrmKestrelConfig::btnPushLastClick()
{
    QVector<std::pair<QString, QString>> rows;
    for (int i = 0; i < grdClientIDs->PanelCount(); ++i) {
        const auto* row = static_cast<TClientIDPanel*>(grdClientIDs->GetPanel(i));
        rows.push_back({row->edtClientID->text(), row->edtEmailAddr->text()});
    }
    const TPushChannels channels{EndPoints->cbUseFTPToUploadFiles->isChecked(), EndPoints->cbSFTP->isChecked(), EndPoints->cbUseEmailToUploadFiles->isChecked()};
    TWindowWork* work = FWork;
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
    TfrmCheckService form(this);
    form.Execute(QLatin1String(ServiceName));
}

}  // namespace kestrel
