// The service check against a systemd double on a private system bus.

#include "ProgramObjects.h"
#include "configurator/ConfiguratorTestSupport.h"
#include "uKestrelStartUp.h"
#include "configurator/ModalDriver.h"
#include "configurator/SystemBusDouble.h"
#include "RProFixture.h"
#include "TestSupport.h"

#include "fKestrel9Config.h"
#include "fKestrelCheckService.h"
#include "uKestrelConfigStore.h"
#include "uKestrelRPro9ConnectorSQLs.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace kestrel;
using namespace testsupport;

namespace {

const QString Unit = QStringLiteral("KestrelRPro9Connector.service");
// Must match the window's first label text exactly: Open() takes any other text as the sign that
// the first answer has come.
const QString Initial = QStringLiteral("Requesting service status from Windows...");

// Builds the label text for a state; Line("Running") gives "KestrelRPro9Connector: Running".
QString Line(const char* AState) { return QStringLiteral("KestrelRPro9Connector: ") + QLatin1String(AState); }

// Gives each test a private system bus. The systemd double is not started here, so a test can also
// run with a bus on which nobody answers for systemd.
class CheckService : public ProgramDirFixture, protected testsupport::TProgramObjects {
protected:
    void SetUp() override
    {
        ProgramDirFixture::SetUp();
        ASSERT_TRUE(FBus.StartBus()) << FBus.Error().toStdString();
    }
    void TearDown() override
    {
        // The window goes before the base fixture is torn down, so its timers and pending calls no
        // longer run at that point.
        FWindow.reset();
        ProgramDirFixture::TearDown();
    }
    void StartSystemd(const QStringList& AArgs) { ASSERT_TRUE(FBus.StartSystemd(AArgs)) << FBus.Error().toStdString(); }
    // Shows the window for the connector's service and waits for its first check.
    TfrmCheckService& Open()
    {
        // In a loop this replaces the window of the previous pass, so a reference kept from an
        // earlier Open() is no longer valid.
        FWindow = std::make_unique<TfrmCheckService>();
        FWindow->FServiceName = QLatin1String(ServiceName);
        // The window and its control each hold the name. Both must have it before show(), or the
        // first check would ask for the wrong service.
        FWindow->ServiceControl->SetServiceName(FWindow->FServiceName);
        FWindow->show();
        // EXPECT and not ASSERT, since the method returns a value. After a time-out the test goes
        // on with the window as it is.
        EXPECT_TRUE(QTest::qWaitFor([this] { return FWindow->lblStatus->text() != Initial; }, 10000));
        return *FWindow;
    }
    // Runs the event loop until the label reads exactly AText, and gives false after the time
    // limit. A text that is already shown counts at once, so a test that wants to see a new look
    // clears the label first.
    bool WaitForStatus(const QString& AText, int ATimeoutMs = 10000)
    {
        return QTest::qWaitFor([&] { return FWindow->lblStatus->text() == AText; }, ATimeoutMs);
    }

    TSystemBusDouble FBus{QStringLiteral(KESTREL_PEERS_DIR), QStringLiteral(KESTREL_PEER_PYTHON)};
    TRecordingMessenger FMessages;
    std::unique_ptr<TfrmCheckService> FWindow;
};

TEST_F(CheckService, ShowsEachStateWithTheActionThatFitsIt)
{
    struct Case {
        const char* Name;
        bool Bus;
        QStringList Systemd;  // empty: nobody owns systemd's name on the bus
        const char* State;
        const char* Action;  // nullptr: no action button
        // What the button would do: 1 starts the service, 2 stops it, 0 goes with no button.
        int Tag;
        bool Refreshing;
    };
    // A pending time of -1 keeps the double in its pending state for good, so the window can be
    // watched there without a race.
    const QStringList stuck = {QStringLiteral("--pending-ms"), QStringLiteral("-1")};
    const Case cases[] = {
        {"no system bus", false, {}, "UNKNOWN", nullptr, 0, false},
        {"no systemd on the bus", true, {}, "UNKNOWN", nullptr, 0, false},
        {"unit not installed", true, {QStringLiteral("--unit"), QStringLiteral("Other.service")}, "UNKNOWN", nullptr, 0, false},
        {"inactive", true, {QStringLiteral("--unit"), Unit, QStringLiteral("--state"), QStringLiteral("inactive")}, "Stopped", "Start", 1, false},
        {"failed", true, {QStringLiteral("--unit"), Unit, QStringLiteral("--state"), QStringLiteral("failed")}, "Stopped", "Start", 1, false},
        {"active", true, {QStringLiteral("--unit"), Unit, QStringLiteral("--state"), QStringLiteral("active")}, "Running", "Stop", 2, false},
        {"deactivating", true, QStringList{QStringLiteral("--unit"), Unit, QStringLiteral("--state"), QStringLiteral("deactivating")} + stuck,
         "Stop pending", nullptr, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The double of the previous pass must be gone, because a case with an empty list expects
        // nobody to own systemd's name.
        FBus.StopSystemd();
        if (!c.Systemd.isEmpty())
            StartSystemd(c.Systemd);
        // Points the bus address at a socket that does not exist. This has to happen before
        // Open(), whose window makes the first call.
        if (!c.Bus)
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + FDir.path() + "/no-bus").toLocal8Bit());
        TfrmCheckService& window = Open();
        EXPECT_EQ(window.lblStatus->text(), Line(c.State));
        EXPECT_EQ(window.btnAction->isVisible(), c.Action != nullptr);
        if (c.Action) {
            EXPECT_EQ(window.btnAction->text(), QLatin1String(c.Action));
            EXPECT_TRUE(window.btnAction->isEnabled());
        }
        EXPECT_EQ(window.ActionTag(), c.Tag);
        // The timer runs only for a pending state; a settled or unknown one is not polled.
        EXPECT_EQ(window.tmRefresh->isActive(), c.Refreshing);
        if (c.Refreshing) {  // the window looks again by itself: still pending, still no button
            window.lblStatus->clear();
            EXPECT_TRUE(WaitForStatus(Line(c.State), 2000));
            EXPECT_FALSE(window.btnAction->isVisible());
        }
        // Puts the real bus address back for the passes that follow.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", FBus.Address().toLocal8Bit());
        // An unknown state is shown in the label only; it is no reason for a message box.
        EXPECT_TRUE(FMessages.Shown.isEmpty());
    }
}

TEST_F(CheckService, AServiceThatCannotBeAskedAnyMoreLosesItsActionButton)
{
    StartSystemd({QStringLiteral("--unit"), Unit, QStringLiteral("--state"), QStringLiteral("active")});
    TfrmCheckService& window = Open();
    ASSERT_TRUE(window.btnAction->isVisible());
    // The window still offers Stop from its last answer. With systemd gone the next look gives
    // UNKNOWN, and an action based on the old state must not stay on offer.
    FBus.StopSystemd();
    window.btnRefresh->click();
    EXPECT_TRUE(WaitForStatus(Line("UNKNOWN")));
    EXPECT_FALSE(window.btnAction->isVisible());
    EXPECT_EQ(window.ActionTag(), 0);
}

TEST_F(CheckService, AStartingServiceIsRefreshedUntilItRuns)
{
    // The unit stays in "activating" for 1200 ms, long enough for the first look to find it
    // pending.
    StartSystemd({QStringLiteral("--unit"), Unit, QStringLiteral("--state"), QStringLiteral("activating"), QStringLiteral("--pending-ms"),
                  QStringLiteral("1200")});
    TfrmCheckService& window = Open();
    EXPECT_EQ(window.lblStatus->text(), Line("Start pending"));
    EXPECT_FALSE(window.btnAction->isVisible());
    // Nothing is clicked here: the window's own refresh timer has to notice the change.
    ASSERT_TRUE(WaitForStatus(Line("Running")));
    EXPECT_TRUE(window.btnAction->isVisible());
    EXPECT_EQ(window.btnAction->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(window.tmRefresh->isActive());
}

TEST_F(CheckService, StartAndStopWaitForTheNewStateWithTheButtonDisabled)
{
    // One click and what follows: the unit's state before, the button pressed, the label during
    // the request, the state reached and the action offered then.
    struct Case {
        const char* From;
        const char* Click;
        const char* Working;
        const char* Shown;
        const char* Offered;
    };
    const Case cases[] = {
        {"inactive", "Start", "Starting...", "Running", "Stop"},
        {"active", "Stop", "Stopping...", "Stopped", "Start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Click);
        // The double refuses a request that does not allow interactive authorisation.
        StartSystemd({QStringLiteral("--unit"), Unit, QStringLiteral("--state"), QLatin1String(c.From), QStringLiteral("--pending-ms"),
                      QStringLiteral("800")});
        TfrmCheckService& window = Open();
        ASSERT_EQ(window.btnAction->text(), QLatin1String(c.Click));
        QElapsedTimer clock;
        // Started before the click, so the time covers the whole wait: 800 ms for the unit and
        // 1000 ms until the next look make 1800 ms. The bound of 1700 leaves 100 ms for timer
        // tolerance.
        clock.start();
        QTest::mouseClick(window.btnAction, Qt::LeftButton);
        // No event loop has run since the click, so the label and the disabled button must have
        // been set in the click handler itself.
        EXPECT_EQ(window.lblStatus->text(), QLatin1String(c.Working));
        EXPECT_FALSE(window.btnAction->isEnabled());
        ASSERT_TRUE(WaitForStatus(Line(c.Shown)));
        // The unit took 800 ms, and the window looks again 1 second after the wait.
        EXPECT_GE(clock.elapsed(), 1700);
        EXPECT_TRUE(window.btnAction->isVisible());
        EXPECT_TRUE(window.btnAction->isEnabled());
        EXPECT_EQ(window.btnAction->text(), QLatin1String(c.Offered));
        EXPECT_TRUE(FMessages.Shown.isEmpty()) << FMessages.Texts(QStringLiteral("error")).join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(CheckService, ARefusedStartOrStopIsShownAndTheStateStays)
{
    struct Case {
        const char* From;
        const char* Shown;
        const char* Refusal;
    };
    const Case cases[] = {
        {"inactive", "Stopped", "KestrelRPro9Connector could not be started: Access denied"},
        {"active", "Running", "KestrelRPro9Connector could not be stopped: Access denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.From);
        // The recorder lives as long as the test, so the refusal of the first case would otherwise
        // be counted in the second.
        FMessages.Shown.clear();
        StartSystemd({QStringLiteral("--unit"), Unit, QStringLiteral("--state"), QLatin1String(c.From), QStringLiteral("--deny")});
        TfrmCheckService& window = Open();
        window.btnAction->click();
        // The refusal arrives asynchronously after the click, so the test waits for the message
        // instead of looking at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !FMessages.Shown.isEmpty(); }, 10000));
        const QStringList errors = FMessages.Texts(QStringLiteral("error"));
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(QLatin1String(c.Refusal))) << errors[0].toStdString();
        // The message passes on the name of the permission that was denied, which tells an
        // administrator what to grant.
        EXPECT_TRUE(errors[0].contains(QLatin1String("org.freedesktop.systemd1.manage-units"))) << errors[0].toStdString();
        ASSERT_TRUE(WaitForStatus(Line(c.Shown)));
        // The button was disabled for the request; after a refusal it must be usable again for
        // another try.
        EXPECT_TRUE(window.btnAction->isEnabled());
    }
}

TEST_F(CheckService, AStopThatNeverEndsEndsTheWaitAtTheLimitAndTheWindowStaysUsable)
{
    StartSystemd({QStringLiteral("--unit"), Unit, QStringLiteral("--state"), QStringLiteral("active"), QStringLiteral("--pending-ms"),
                  QStringLiteral("-1")});
    TfrmCheckService& window = Open();
    // Shortens the wait for this test. It is set before the click, which starts the wait.
    window.ServiceControl->SettleLimitMs = 1500;
    QElapsedTimer clock;
    clock.start();
    window.btnAction->click();
    // Refresh answers during the wait; the action stays unavailable.
    QTest::qWait(400);
    // With the label emptied, only a new answer to the Refresh click can bring the text back.
    window.lblStatus->clear();
    window.btnRefresh->click();
    EXPECT_TRUE(WaitForStatus(Line("Stop pending")));
    EXPECT_FALSE(window.btnAction->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FMessages.Shown.isEmpty(); }, 15000));
    // The message must not come before the limit of 1500 ms. The upper bound of 6000 is wide, to
    // allow for a slow machine.
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_LT(clock.elapsed(), 6000);
    const QStringList errors = FMessages.Texts(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("KestrelRPro9Connector did not stop within "))) << errors[0].toStdString();
    // The service is still stopping: the window keeps looking.
    for (int look = 0; look < 2; ++look) {
        // Cleared in each round, so two separate looks are needed to pass and one last leftover
        // answer is not enough.
        window.lblStatus->clear();
        EXPECT_TRUE(WaitForStatus(Line("Stop pending"), 2500));
    }
}

// A systemd that takes its time to answer never holds the window: the
// check returns at once, the window keeps taking events, and the state
// appears once the answer came (here: no answer within the call's bound).
TEST_F(CheckService, TheWindowNeverWaitsForTheSystemBus)
{
    StartSystemd({QStringLiteral("--unit"), Unit, QStringLiteral("--state"), QStringLiteral("active")});
    // A paused double keeps its name on the bus but answers nothing, so a call neither succeeds
    // nor fails until its own time-out.
    ASSERT_TRUE(FBus.PauseSystemd()) << FBus.Error().toStdString();
    // Built by hand instead of with Open(), which would wait for the first answer and so hide what
    // is tested here.
    FWindow = std::make_unique<TfrmCheckService>();
    FWindow->FServiceName = QLatin1String(ServiceName);
    FWindow->ServiceControl->SetServiceName(FWindow->FServiceName);
    // Bounds each call to 3 seconds. The timer below is due after 300 ms, well inside that time,
    // so the label must still show the initial text when it has run.
    FWindow->ServiceControl->CallTimeoutMs = 3000;
    FWindow->show();
    bool timerRan = false;
    QTimer::singleShot(300, [&timerRan] { timerRan = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return timerRan; }, 2000)) << "the window's thread was held";
    EXPECT_EQ(FWindow->lblStatus->text(), Initial);  // still asking
    EXPECT_FALSE(FWindow->btnAction->isVisible());
    // Once the call has timed out, the missing answer is treated like a missing systemd.
    EXPECT_TRUE(WaitForStatus(Line("UNKNOWN"), 10000));
    FBus.ResumeSystemd();
}

TEST_F(CheckService, ClosingTheWindowDuringAWaitAbandonsIt)
{
    StartSystemd({QStringLiteral("--unit"), Unit, QStringLiteral("--state"), QStringLiteral("active"), QStringLiteral("--pending-ms"),
                  QStringLiteral("-1")});
    TfrmCheckService& window = Open();
    window.ServiceControl->SettleLimitMs = 600;
    window.btnAction->click();
    // Half of the 600 ms limit: the wait has begun but cannot have run out, which the Busy() check
    // confirms.
    QTest::qWait(300);
    ASSERT_TRUE(window.ServiceControl->Busy());
    FWindow.reset();  // nothing of the window may be touched after this
    // Runs the event loop well past the limit. A wait that had outlived its window would have
    // reported its failure by now.
    QTest::qWait(1500);
    EXPECT_TRUE(FMessages.Shown.isEmpty());
}

TEST_F(CheckService, TheConfigurationWindowsButtonChecksTheConnectorsService)
{
    const QString db = FProgramDir + QStringLiteral("rpro.db");
    MakeFixture(db, "9.30.120", true);
    // The configuration window works on this database, so the file is chosen before the window is
    // made.
    Database.SetEmbeddedFile(db);
    StartSystemd({QStringLiteral("--unit"), Unit, QStringLiteral("--state"), QStringLiteral("active")});
    TfrmKestrelConfig main(Store, Database);
    ShowAndSettle(main);
    QPushButton& check = TWindowDriver(main).Button("btnCheckService");
    ASSERT_TRUE(check.isEnabled());
    QString seen;
    // The click further down opens a modal window and does not return until that is closed, so the
    // code that reads and closes it has to be in place beforehand.
    TModalDriver driver([&](QWidget* AModal) {
        // A modal window of another type is left alone.
        auto* form = dynamic_cast<TfrmCheckService*>(AModal);
        if (!form)
            return;
        (void)QTest::qWaitFor([&] { return form->lblStatus->text() != Initial; }, 10000);
        // The texts are copied out while the window is still open, and compared after the click
        // has returned.
        seen = form->FServiceName + QLatin1Char('|') + form->lblStatus->text();
        form->close();
    });
    QTest::mouseClick(&check, Qt::LeftButton);
    // Shows that the driver did meet a modal window, so an empty result can be told from one that
    // never opened.
    EXPECT_TRUE(driver.Ran());
    EXPECT_EQ(seen, QStringLiteral("KestrelRPro9Connector|") + Line("Running"));
}

TEST_F(CheckService, TheCommandLinePrintsTheStateInTheWindowsWords)
{
    const QString exe = FProgramDir + QStringLiteral("KestrelRPro9Configurator");
    // The program runs from a copy in the test's own directory, next to the registry file it is
    // given below.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTREL_CONFIGURATOR_EXE), exe));
    // One run of the program. The exit code is 0 when the state is known, even if the service is
    // stopped, 1 when it is UNKNOWN, and 2 for a switch with a value it does not take. Both "-"
    // and "/" introduce the switch.
    struct Case {
        QStringList Systemd;
        const char* Switch;
        QByteArray Out;
        int Exit;
    };
    const Case cases[] = {
        {{QStringLiteral("--unit"), Unit, QStringLiteral("--state"), QStringLiteral("active")}, "-service-status",
         "KestrelRPro9Connector: Running\n", 0},
        {{QStringLiteral("--unit"), Unit, QStringLiteral("--state"), QStringLiteral("inactive")}, "/service-status",
         "KestrelRPro9Connector: Stopped\n", 0},
        {{}, "-service-status", "KestrelRPro9Connector: UNKNOWN\n", 1},
        {{QStringLiteral("--unit"), Unit}, "-service-status=now", "", 2},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTREL_REGISTRY_FILE"), FProgramDir + QStringLiteral("registry.ini"));
    // A leak report at exit would add text to the error output and change the exit code, and both
    // are compared here.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // Without these variables the program finds no display, so the switch has to work in a plain
    // console session.
    for (const char* display : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(display));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Switch);
        FBus.StopSystemd();
        if (!c.Systemd.isEmpty())
            StartSystemd(c.Systemd);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(exe, {QLatin1String(c.Switch)});
        ASSERT_TRUE(program.waitForFinished(30000));
        const QByteArray err = program.readAllStandardError();
        EXPECT_EQ(program.exitCode(), c.Exit) << err.toStdString();
        EXPECT_EQ(program.readAllStandardOutput(), c.Out);
        // The two sides must agree: a successful run prints nothing to the error output, and a
        // failed one has to say something.
        EXPECT_EQ(err.isEmpty(), c.Exit == 0) << err.toStdString();
    }
}

}  // namespace
