// Renders each window of the configurator on a generated Retail Pro database
// and writes one PNG file per view, for a person to look at:
//   kestrel_screenshots OUTPUT_DIR PROGRAM_DIR DATABASE_FILE
// The service check runs against the systemd double of the tests on a
// private D-Bus daemon. PROGRAM_DIR holds the configuration file to show. Boxes that would wait for
// a person are written to standard output instead.

#include "configurator/SystemBusDouble.h"
#include "uKestrelStartUp.h"
#include "dVkStatus.h"
#include "fKestrel9Config.h"
#include "fKestrelInventoriesTab.h"
#include "fKestrelClientIDGrid.h"
#include "fKestrelVendorFilterTab.h"
#include "fKestrel9Preview.h"
#include "fKestrelCheckService.h"
#include "fKestrelHistoryTab.h"
#include "SampleJournal.h"
#include "WindowDriver.h"
#include "fKestrelSchedulePanel.h"
#include "fVkGetString.h"
#include "uKestrelConfigStore.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "fKestrelSupportProgress.h"
#include "uVkControlGrid.h"
#include "uVkLogging.h"
#include "uVkMessages.h"
#include "uVkPlatform.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <cstdio>

namespace {

QString OutputDir;

void Settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

// Lets the window's events run until its work off its thread has ended.
void SettleUntilIdle(const kestrel::TfrmKestrelConfig& AWindow)
{
    QElapsedTimer waited;
    waited.start();
    while (AWindow.Busy() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    Settle();
}

void Save(QWidget* AWidget, const QString& AName)
{
    Settle();
    const QString path = QDir(OutputDir).filePath(AName + QStringLiteral(".png"));
    if (!AWidget->grab().save(path))
        std::fprintf(stderr, "Could not write %s\n", path.toLocal8Bit().constData());
    else
        std::printf("%s\n", path.toLocal8Bit().constData());
}

// Grabs the modal window that opens next, then closes it.
void SaveNextModal(const QString& AName)
{
    QTimer::singleShot(300, [AName] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            Save(modal, AName);
            modal->close();
        }
    });
}

void MainWindowViews(const QString& ADatabaseFile)
{
    kestrel::TConfigStore store;
    kestrel::TKestrelDatabase database;
    database.SetEmbeddedFile(ADatabaseFile);
    kestrel::TfrmKestrelConfig window(store, database);
    const testsupport::TWindowDriver ui(window);
    auto& tabs = ui.Get<QTabWidget>("pgcMain");
    window.show();
    SettleUntilIdle(window);  // the database work runs once the window is shown
    const char* names[] = {"main-inventories", "main-filters", "main-endpoints", "main-advanced"};
    for (int tab = 0; tab < 4; ++tab) {
        tabs.setCurrentIndex(tab);
        Save(&window, QString::fromLatin1(names[tab]));
    }
    // The History tab over 30 days of hourly runs.
    testsupport::WriteSampleJournal(kestrel::TRunJournal::DefaultDirectory(), 30, 24);
    auto& history = ui.Get<kestrel::THistoryTab>("History");
    bool loaded = false;
    QObject::connect(&history, &kestrel::THistoryTab::Loaded, [&loaded] { loaded = true; });
    tabs.setCurrentWidget(&history);
    QElapsedTimer loading;
    loading.start();
    while (!loaded && loading.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ui.Get<QTableView>("tblRuns").selectRow(5);  // a run with a refused upload
    Settle();
    Save(&window, QStringLiteral("main-history"));
    ui.Get<QRadioButton>("rbIntervals").setChecked(true);
    tabs.setCurrentIndex(0);
    // The end of the store grid: the mapping of a store Retail Pro no longer lists.
    QScrollBar* stores = ui.Get<kestrel::TClientIDGrid>("grdClientIDs").verticalScrollBar();
    stores->setValue(stores->maximum());
    Save(&window, QStringLiteral("main-inventories-intervals"));

    tabs.setCurrentIndex(1);
    ui.Tick("cbUseVendorFilters");
    window.btnVendorFilterZeroClick(&ui.Button("btnVendorFilterV"));
    SettleUntilIdle(window);
    Save(&window, QStringLiteral("vendors-letter-chosen"));

    SaveNextModal(QStringLiteral("preview"));
    kestrel::TfrmPreview preview(&window);
    preview.Execute(database, 1, 1);
    QElapsedTimer waited;
    waited.start();
    while (preview.Busy() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void DialogViews()
{
    vk::TProgressWindow progress;
    progress.setWindowTitle(QStringLiteral("NRV Software"));
    progress.TaskTitle->setText(QStringLiteral("Loading 1234 vendors"));
    progress.SetMax(124);
    progress.show();
    for (int i = 0; i < 40; ++i)
        progress.UpdateGauge(QStringLiteral("V%1").arg(i * 10, 4, 10, QLatin1Char('0')));
    Save(&progress, QStringLiteral("progress-one-bar"));
    progress.Enable2();
    progress.SetMax2(10);
    progress.SetCancellable(true);
    for (int i = 0; i < 7; ++i)
        progress.UpdateGauge2(QStringLiteral("Adding KestrelRPro9.cfg"));
    Save(&progress, QStringLiteral("progress-two-bars"));
    progress.close();

    SaveNextModal(QStringLiteral("prompt"));
    QString answer = QStringLiteral("admin@example.com");
    vk::PromptForString(QStringLiteral("Send test email to"), answer, 40, false, true);
}

// The support package's progress window as it stands while the archive is made.
void SupportPackageView()
{
    const std::unique_ptr<vk::TProgressWindow> progress = kestrel::NewSupportProgressWindow(nullptr);
    progress->show();
    for (const char* step : {"Generating environment report", "Running tests", "Zipping up reports and configuration"})
        progress->UpdateGauge(QString::fromLatin1(step));
    Save(progress.get(), QStringLiteral("support-package"));
    progress->close();
}

// The service check with the connector's service running, then with no
// systemd to ask, against the systemd double on a private system bus.
void ServiceCheckViews()
{
    testsupport::TSystemBusDouble bus(QStringLiteral(KESTREL_PEERS_DIR), QStringLiteral(KESTREL_PEER_PYTHON));
    if (!bus.StartBus() ||
        !bus.StartSystemd({QStringLiteral("--unit"), QStringLiteral("KestrelRPro9Connector.service"), QStringLiteral("--state"),
                           QStringLiteral("active")})) {
        std::fprintf(stderr, "No service check pictures: %s\n", bus.Error().toLocal8Bit().constData());
        return;
    }
    const QStringList views = {QStringLiteral("service-check-running"), QStringLiteral("service-check-unknown")};
    for (const QString& view : views) {
        if (view.endsWith(QLatin1String("unknown")))
            bus.StopSystemd();
        kestrel::TfrmCheckService window;
        window.FServiceName = QString::fromLatin1(kestrel::ServiceName);
        window.ServiceControl->SetServiceName(window.FServiceName);
        const QString initial = window.lblStatus->text();
        window.show();
        for (int i = 0; i < 100 && window.lblStatus->text() == initial; ++i)
            Settle();
        Save(&window, view);
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // "--grab-screen FILE": the whole screen, with the windows other
    // programs show on it (the service's console window).
    if (args.size() == 3 && args[1] == QLatin1String("--grab-screen")) {
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        return !screen.isNull() && screen.save(args[2]) ? 0 : 1;
    }
    if (args.size() != 4) {
        std::fprintf(stderr, "Usage: kestrel_screenshots OUTPUT_DIR PROGRAM_DIR DATABASE_FILE | --grab-screen FILE\n");
        return 2;
    }
    OutputDir = args[1];
    QDir().mkpath(OutputDir);
    vk::SetProgramDir(QDir(args[2]).absolutePath() + QLatin1Char('/'));
    kestrel::Init(QString::fromLatin1(kestrel::ConfiguratorModuleName));
    vk::TVkPrintingMessenger messages(stdout);
    vk::SetMessenger(&messages);
    MainWindowViews(QFileInfo(args[3]).absoluteFilePath());
    DialogViews();
    SupportPackageView();
    ServiceCheckViews();
    vk::SetMessenger(nullptr);
    kestrel::Done();
    return 0;
}
