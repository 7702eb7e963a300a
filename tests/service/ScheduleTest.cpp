/*
 * Checks when the connector's next run is due, by feeding settings and a clock to the logic and
 * comparing the process timer's interval and the announced run time. Most tests change the shared
 * ConnectorSettings, trigger a computation and read the result back; two call the calculator
 * functions directly, without any logic object. The idle-tick tests instead start the real timers
 * and pump the event loop until a change saved in the configuration file shows up in the process
 * timer. Because the settings are shared state, what one step leaves in them carries into the next
 * step of the same test, so the order of the assignments matters.
 */
#include "ServiceTestSupport.h"
#include "uKestrelSchedule.h"
#include "uVkAbstractRequest.h"

#include <QCoreApplication>

#include <functional>
#include <QElapsedTimer>
#include <QThread>

using namespace kestrel;
using namespace testsupport;

namespace {

// Gives each test a logic object built on the base fixture's Store and Database. The base is
// therefore set up first, and the logic is released before the base is torn down.
class Schedule : public ConnectorFixture {
protected:
    void SetUp() override
    {
        ConnectorFixture::SetUp();
        FLogic = std::make_unique<TdlgConnectorLogic>(Store, Database, true);
    }
    void TearDown() override
    {
        FLogic.reset();
        ConnectorFixture::TearDown();
    }
    // Computes the schedule at ANow (local time of AZone).
    void At(const QDateTime& ANow, const QTimeZone& AZone = QTimeZone::utc())
    {
        FLogic->SetClock(std::make_shared<TFixedClock>(ANow, AZone));
        // The clock has to be in place first, since this call computes the run time from it.
        FLogic->SetTimerInterval();
    }
    // The wait in milliseconds that the last computation left on the process timer.
    qint64 Interval() { return FLogic->ProcessTimer().interval(); }
    void Weekly(int ADay, int ASlot, int AHour, int AMinute)
    {
        // Switches to weekly mode as well, so a caller that sets at least one slot need not select
        // the mode itself.
        ConnectorSettings.ScanScheduling = 1;
        ConnectorSettings.WeeklyTimes[ADay][ASlot] = vk::EncodeTime(AHour, AMinute);
    }
    std::unique_ptr<TdlgConnectorLogic> FLogic;
};

const QTimeZone Utc = QTimeZone::utc();
QDateTime UtcAt(int AYear, int AMonth, int ADay, int AHour, int AMinute)
{
    return QDateTime(QDate(AYear, AMonth, ADay), QTime(AHour, AMinute), Utc);
}

TEST_F(Schedule, IntervalModeStatusLineAndSleepPeriod)
{
    ConnectorSettings.ScanScheduling = 0;
    ConnectorSettings.ScanInterval = 600000;
    // Begin and end both at midnight leave no sleep period, so the result is the plain interval:
    // 14:00 plus 600000 ms gives 14:10.
    ConnectorSettings.SleepBegin = 0;
    ConnectorSettings.SleepEnd = 0;
    At(UtcAt(2024, 3, 5, 14, 0));
    EXPECT_EQ(Interval(), 600000);
    EXPECT_EQ(FLogic->Title(), QStringLiteral("Idle.  Next run will start at 03/05/2024 14:10:00, timer set to 600 seconds"));

    // 02:00 + 10 minutes falls into 01:00-05:00: the run moves to 05:00.
    ConnectorSettings.SleepBegin = vk::EncodeTime(1, 0);
    ConnectorSettings.SleepEnd = vk::EncodeTime(5, 0);
    At(UtcAt(2024, 3, 5, 2, 0));
    EXPECT_EQ(FLogic->NextRun(), UtcAt(2024, 3, 5, 5, 0));
    EXPECT_EQ(Interval(), 3 * 3600000);

    // A period crossing midnight never applies.
    ConnectorSettings.SleepBegin = vk::EncodeTime(22, 0);
    ConnectorSettings.SleepEnd = vk::EncodeTime(6, 0);
    // 23:00 plus ten minutes is 23:10, which lies between 22:00 and 06:00 on the wall, yet the run
    // is not moved.
    At(UtcAt(2024, 3, 5, 23, 0));
    EXPECT_EQ(Interval(), 600000);

    // A mode other than 0 and 1 is logged and handled as interval mode, so the ten minutes set
    // above apply again.
    ConnectorSettings.ScanScheduling = 2;
    At(UtcAt(2024, 3, 5, 14, 0));
    EXPECT_EQ(Interval(), 600000);
    EXPECT_TRUE(Log().contains(QStringLiteral("Schedule type is invalid!  Switching to schedule by interval...")));
}

TEST_F(Schedule, ConnectDelayIsFactoredAtEachComputationAndTheSettingSurvivesASave)
{
    ConnectorSettings.ScanScheduling = 0;
    ConnectorSettings.DbConnectDelay = 120;
    FLogic = std::make_unique<TdlgConnectorLogic>(Store, Database, true);  // its start-up computation takes the delay into account
    EXPECT_EQ(FLogic->ConnectDelaySeconds(), 0);
    FLogic->SetTimerInterval();
    // One line comes from the constructor and one from the explicit call: the delay counts in
    // every computation, although nothing of it is left to wait for afterwards.
    EXPECT_EQ(Log().count(QStringLiteral("| Factoring in Oracle delay of 120 seconds")), 2);
    StartTestLog();
    Store.SaveConfig();
    // Resetting the settings in memory means that the 120 found below can only have come from the
    // file.
    Store.ResetConnectorSettings();
    ASSERT_TRUE(Store.LoadConfig());
    EXPECT_EQ(ConnectorSettings.DbConnectDelay, 120);

    ConnectorSettings.DbConnectDelay = -5;
    // Below one minute runs would follow each other back to back.
    for (const int interval : {-1, 0, 59999}) {
        ConnectorSettings.ScanInterval = interval;
        Store.SaveConfig();  // the logic loads the file when it starts
        TdlgConnectorLogic tooShort(Store, Database, true);
        EXPECT_EQ(tooShort.ProcessTimer().interval(), 600000) << interval;
    }
    ConnectorSettings.ScanInterval = 60000;
    Store.SaveConfig();
    EXPECT_EQ(TdlgConnectorLogic(Store, Database, true).ProcessTimer().interval(), 60000);
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Factoring in Oracle delay of 120 seconds")));
    EXPECT_TRUE(log.contains(QStringLiteral("The scan interval -1 ms is below one minute; using 600000")));
    EXPECT_TRUE(log.contains(QStringLiteral("The scan interval 0 ms is below one minute; using 600000")));
}

TEST_F(Schedule, NegativeConnectDelayPausesNothing)
{
    ConnectorSettings.ScanScheduling = 1;
    ConnectorSettings.DbConnectDelay = -30;
    TdlgConnectorLogic logic(Store, Database, true);
    EXPECT_EQ(logic.ConnectDelaySeconds(), 0);
    EXPECT_TRUE(Log().contains(QStringLiteral("The database connect delay -30 is negative; using 0")));
}

TEST_F(Schedule, WeeklyTimesTable)
{
    // 2024-03-05 is a Tuesday (day index 2, Sunday = 0).
    struct Case {
        const char* Name;
        std::vector<std::tuple<int, int, int, int>> Times;  // day, slot, hour, minute
        QDateTime Now;
        qint64 Interval;
    };
    // The worked example: on Tuesday at 14:00 the 09:00 slot has passed, so Thursday 08:30 is
    // next, 42.5 hours or 153000000 ms away. With only that passed slot the wait is a week less
    // the hour gone by, 168 - 1 = 167 hours. Within a day the lowest qualifying slot index wins:
    // at 08:00, slot 0 at 18:00 is taken before slot 1 at 09:00.
    const Case cases[] = {
        {"worked example", {{2, 0, 9, 0}, {4, 1, 8, 30}}, UtcAt(2024, 3, 5, 14, 0), 153000000},
        {"only today's passed slot: next week", {{2, 0, 9, 0}}, UtcAt(2024, 3, 5, 10, 0), 167LL * 3600000},
        {"slot order, not time order", {{2, 0, 18, 0}, {2, 1, 9, 0}}, UtcAt(2024, 3, 5, 8, 0), 10LL * 3600000},
        {"only a sixth slot", {{3, 5, 7, 0}}, UtcAt(2024, 3, 5, 7, 0), 24LL * 3600000},
        {"the current second does not qualify", {{2, 0, 7, 0}, {2, 1, 7, 1}}, UtcAt(2024, 3, 5, 7, 0), 60000},
        {"midnight never qualifies", {{3, 0, 0, 0}, {3, 1, 1, 0}}, UtcAt(2024, 3, 5, 12, 0), 13LL * 3600000},
        {"saturday wraps to sunday", {{0, 0, 6, 0}}, UtcAt(2024, 3, 9, 23, 0), 7LL * 3600000},
        {"nothing configured", {}, UtcAt(2024, 3, 9, 23, 0), 86400000},
    };
    for (const Case& c : cases) {
        // Slots of the case before would still qualify and could win, so the whole table is
        // emptied first.
        for (auto& day : ConnectorSettings.WeeklyTimes)
            day.fill(NoScheduleTime);
        // The case without times never calls Weekly, so the mode is set here too.
        ConnectorSettings.ScanScheduling = 1;
        for (const auto& [day, slot, hour, minute] : c.Times)
            Weekly(day, slot, hour, minute);
        At(c.Now);
        EXPECT_EQ(Interval(), c.Interval) << c.Name;
        // Timer and announced time must agree: the run time is exactly the clock plus the
        // interval.
        EXPECT_EQ(FLogic->NextRun().toMSecsSinceEpoch(), c.Now.toMSecsSinceEpoch() + c.Interval) << c.Name;
    }
    EXPECT_TRUE(Log().contains(QStringLiteral("No times configured, setting next batch in 24 hours")));
}

TEST_F(Schedule, DaylightSavingChangesUseTheRealClock)
{
    const QTimeZone newYork("America/New_York");
    ASSERT_TRUE(newYork.isValid()) << "time zone data missing";
    auto local = [&](int y, int m, int d, int h, int mi) { return QDateTime(QDate(y, m, d), QTime(h, mi), newYork); };
    struct Case {
        const char* Name;
        int Day, Hour, Minute;  // the one weekly slot (day 0 = Sunday)
        QDateTime Now;
        // For the repeated 01:30 this is built from UTC, because the wall time alone names two
        // moments. 05:30 UTC is the first of them, still on daylight time, four hours behind UTC.
        QDateTime Expected;
        // Tenths keep the half hours whole: 135 stands for 13.5 hours, and 135 * 360000 gives
        // 48600000 ms.
        qint64 Hours;  // real hours until then, times 10
    };
    // Clocks go forward on 2026-03-08 at 02:00 and back on 2026-11-01 at 02:00.
    const Case cases[] = {
        {"spring: a day of 23 hours", 0, 9, 0, local(2026, 3, 7, 9, 0), local(2026, 3, 8, 9, 0), 230},
        {"spring: a time that does not exist runs at the first moment after it", 0, 2, 30, local(2026, 3, 7, 12, 0),
         local(2026, 3, 8, 3, 0), 140},
        {"autumn: a day of 25 hours", 0, 9, 0, local(2026, 10, 31, 9, 0), local(2026, 11, 1, 9, 0), 250},
        {"autumn: a repeated time runs at its first occurrence", 0, 1, 30, local(2026, 10, 31, 12, 0),
         QDateTime::fromMSecsSinceEpoch(QDateTime(QDate(2026, 11, 1), QTime(5, 30), QTimeZone::utc()).toMSecsSinceEpoch(), newYork), 135},
    };
    for (const Case& c : cases) {
        for (auto& day : ConnectorSettings.WeeklyTimes)
            day.fill(NoScheduleTime);
        // Also selects weekly mode, which this test sets nowhere else before the loop.
        Weekly(c.Day, 0, c.Hour, c.Minute);
        At(c.Now, newYork);
        EXPECT_EQ(FLogic->NextRun(), c.Expected) << c.Name;
        EXPECT_EQ(Interval(), c.Hours * 360000) << c.Name;
    }
    // In the repeated hour, once the first 01:30 has passed, 01:30 does not come again that day.
    const QDateTime secondPass = QDateTime::fromMSecsSinceEpoch(QDateTime(QDate(2026, 11, 1), QTime(6, 10), QTimeZone::utc()).toMSecsSinceEpoch(), newYork);
    // 06:10 UTC lies between the two 01:30s of that night, at 05:30 and 06:30 UTC. The check makes
    // sure the clock really stands in the second pass through the hour.
    ASSERT_EQ(secondPass.time(), QTime(1, 10));  // 01:10 standard time
    // Uses the Sunday 01:30 slot that the last case of the table left in the settings, so that
    // case has to stay last.
    At(secondPass, newYork);
    EXPECT_EQ(FLogic->NextRun().date(), QDate(2026, 11, 8));

    // Interval mode: the end of a sleep period on the day the clocks go back.
    for (auto& day : ConnectorSettings.WeeklyTimes)
        day.fill(NoScheduleTime);
    // Weekly left the mode at 1; without this line the emptied table would give the 24-hour
    // fallback.
    ConnectorSettings.ScanScheduling = 0;
    ConnectorSettings.ScanInterval = 600000;
    ConnectorSettings.SleepBegin = vk::EncodeTime(0, 30);
    ConnectorSettings.SleepEnd = vk::EncodeTime(6, 0);
    // 00:30 plus ten minutes is 00:40, inside the sleep period, so the run moves to 06:00. That is
    // from 04:30 to 11:00 UTC.
    At(local(2026, 11, 1, 0, 30), newYork);
    EXPECT_EQ(FLogic->NextRun(), local(2026, 11, 1, 6, 0));
    EXPECT_EQ(Interval(), qint64(6.5 * 3600000));  // 5.5 hours on the wall, 6.5 on the clock
}

TEST_F(Schedule, RunImmediateSetsOneSecondAndClearsTheFlagInTheFile)
{
    ConnectorSettings.RunImmediate = true;
    At(UtcAt(2024, 3, 5, 14, 0));
    EXPECT_EQ(Interval(), 1000);
    EXPECT_FALSE(ConnectorSettings.RunImmediate);
    // Raised again in memory only, so that the false read after loading proves the file was
    // cleared as well.
    ConnectorSettings.RunImmediate = true;
    ASSERT_TRUE(Store.LoadConfig());
    EXPECT_FALSE(ConnectorSettings.RunImmediate);
}

TEST_F(Schedule, TheIdleTickPicksUpARunRequestWithinFiveSeconds)
{
    ConnectorSettings.ScanScheduling = 1;
    Store.SaveConfig();
    // An hour of uptime is past the three minutes allowed for Oracle to settle, so no such pause
    // gets in the way.
    FLogic->SetUptimeSource([] { return quint64(3600000); });
    FLogic->ProcessTimer().start();
    FLogic->IdleTimer().setInterval(100);
    FLogic->IdleTimer().start();
    // The configurator asks for a run by saving the flag.
    ConnectorSettings.RunImmediate = true;
    Store.SaveConfig();
    // With the flag lowered in memory, the idle tick can learn of the request only from the file.
    ConnectorSettings.RunImmediate = false;
    EXPECT_TRUE(WaitFor([&] {
        // The timers fire only while events are processed, so the condition pumps the loop each
        // time it is tried.
        QCoreApplication::processEvents();
        return FLogic->ProcessTimer().interval() == 1000;
    }));
    FLogic->Disable();
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Run Immediate detected; calling SetTimerInterval")));
    EXPECT_TRUE(log.contains(QStringLiteral("Run Immediate detected; setting run time to Now")));
}

TEST(ScheduleParts, OracleSettlePauseIsWhatIsLeftOfThreeMinutes)
{
    // The rest is cut to whole seconds: at 179999 ms one millisecond is left, which counts as 0.
    // The last case exceeds 32 bits; cut to that width it would read as 60000 and wrongly give
    // 120.
    const std::pair<quint64, int> cases[] = {
        {0, 180}, {60000, 120}, {179000, 1}, {179999, 0}, {180000, 0}, {200000, 0},
        {(quint64(1) << 32) + 60000, 0},  // a machine up for 49.7 days and a minute
    };
    for (const auto& [uptime, seconds] : cases)
        EXPECT_EQ(OracleSettleSeconds(uptime), seconds) << uptime;
}

TEST(ScheduleParts, TheCalculatorCountsDaylightSavingChanges)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    TWeeklyTimes times;
    for (auto& day : times)
        day.fill(NoScheduleTime);
    times[0][0] = vk::EncodeTime(2, 30);  // Sunday 02:30 does not exist on 2024-03-31
    const QDateTime saturdayNoon(QDate(2024, 3, 30), QTime(12, 0), berlin);
    const TNextRun weekly = NextRunWeekly(saturdayNoon, berlin, times);
    EXPECT_EQ(weekly.At, QDateTime(QDate(2024, 3, 31), QTime(3, 0), berlin));
    EXPECT_EQ(weekly.IntervalMs, 14 * 3600000);  // 15 hours on the wall, 14 on the clock

    // An interval of 0 is replaced by ten minutes, and the result carries a flag that tells the
    // caller so.
    const TNextRun tooShort = NextRunByInterval(saturdayNoon, berlin, 0, 0, 0, 0);
    EXPECT_TRUE(tooShort.ScanIntervalReplaced);
    EXPECT_EQ(tooShort.IntervalMs, 600000);
    // 12:00 plus one hour is 13:00, inside 12:30 to 18:00, so the run moves to the end of the
    // period.
    const TNextRun asleep = NextRunByInterval(saturdayNoon, berlin, 3600000, vk::EncodeTime(12, 30), vk::EncodeTime(18, 0), 0);
    EXPECT_TRUE(asleep.AfterSleepPeriod);
    EXPECT_EQ(asleep.At, QDateTime(QDate(2024, 3, 30), QTime(18, 0), berlin));
}

TEST_F(Schedule, TheIdleTickRecomputesWhenTheIntervalOrAWeeklyTimeChanges)
{
    // The administrator's program saves the file; the service's settings stay as they were until it loads it.
    auto saveAsAdministrator = [this](const std::function<void()>& AChange) {
        // The copy is put back after the save, so the change exists in the file alone.
        const TConnectorSettings held = ConnectorSettings;
        AChange();
        Store.SaveConfig();
        ConnectorSettings = held;
    };
    // Called again for each new logic object, whose timers have to be started anew.
    auto start = [&] {
        FLogic->ProcessTimer().start();
        FLogic->IdleTimer().setInterval(100);
        FLogic->IdleTimer().start();
    };
    auto waitForInterval = [&](qint64 AInterval) {
        return WaitFor([&] {
            QCoreApplication::processEvents();
            return FLogic->ProcessTimer().interval() == AInterval;
        });
    };
    ConnectorSettings.ScanScheduling = 0;
    ConnectorSettings.ScanInterval = 600000;
    Store.SaveConfig();
    FLogic = std::make_unique<TdlgConnectorLogic>(Store, Database, true);
    start();
    saveAsAdministrator([this] { ConnectorSettings.ScanInterval = 120000; });
    EXPECT_TRUE(waitForInterval(120000));
    FLogic->Disable();

    ConnectorSettings.ScanScheduling = 1;
    Store.SaveConfig();
    FLogic = std::make_unique<TdlgConnectorLogic>(Store, Database, true);
    FLogic->SetClock(std::make_shared<TFixedClock>(UtcAt(2024, 3, 5, 14, 0), Utc));  // a Tuesday
    // The constructor computed before the fixed clock was set, so the computation is repeated with
    // it.
    FLogic->SetTimerInterval();
    EXPECT_EQ(Interval(), 86400000);  // no weekly time yet
    start();
    saveAsAdministrator([this] { ConnectorSettings.WeeklyTimes[2][0] = vk::EncodeTime(15, 0); });
    // From the fixed 14:00 to the new Tuesday slot at 15:00 is one hour.
    EXPECT_TRUE(waitForInterval(3600000));
    FLogic->Disable();
}

TEST_F(Schedule, ARunRequestOnAReadOnlyConfigurationRunsOnceAndIsReportedOnce)
{
    const QString dir = FProgramDir + QStringLiteral("ro/");
    TTinyDisk disk(dir, 64);
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a small file system was refused";
    TPeerProcess support;
    const QString notices = FProgramDir + QStringLiteral("notices.jsonl");
    ASSERT_TRUE(support.StartPython(QStringLiteral("support_peer.py"), {vk::EnvelopeKey(), notices, QStringLiteral("success")}));
    SendSupportNoticesTo(support.Port());
    vk::SetProgramDir(dir);
    Database.SetEmbeddedFile(FProgramDir + QStringLiteral("absent.db"));  // each run is skipped at once
    ConnectorSettings.ScanScheduling = 1;
    ConnectorSettings.RunImmediate = true;
    Store.SaveConfig();
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("Batch/Archive/Kestrel")));
    // Comes after the request is saved and the batch directories are made, since neither could be
    // written from here on.
    disk.MakeReadOnly();

    FLogic = std::make_unique<TdlgConnectorLogic>(Store, Database, true);  // takes up the request: it cannot be saved
    EXPECT_EQ(FLogic->ProcessTimer().interval(), 1000);
    FLogic->SetUptimeSource([] { return quint64(3600000); });
    FLogic->Enable();  // reads the file again, which still holds the request taken up
    EXPECT_FALSE(ConnectorSettings.RunImmediate);  // not to be taken up a second time
    FLogic->ProcessTimer().start();
    FLogic->IdleTimer().setInterval(100);
    FLogic->IdleTimer().start();
    QElapsedTimer watch;
    watch.start();
    // Waits out the full four seconds instead of stopping at the first run: with a one-second
    // timer and an idle tick every 100 ms, a request taken up again would show as a second run.
    while (watch.elapsed() < 4000) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    FLogic->Disable();
    // The member would outlive the local disk and support peer, so the logic is released while
    // both still exist.
    FLogic.reset();
    vk::SetProgramDir(FProgramDir);
    const QStringList messages = LogMessages();
    EXPECT_EQ(messages.filter(QStringLiteral("======Starting run")).size(), 1);  // the request ran, once
    EXPECT_EQ(messages.filter(QStringLiteral("The run request could not be cleared")).size(), 1);
    // The peer writes its file in a process of its own, so the notice may arrive a little later.
    EXPECT_TRUE(WaitFor([&] { return ReadText(notices).count(QStringLiteral("\"Area\": [\"Connector.SetTimerInterval while saving the run request\"]")) == 1; }))
        << ReadText(notices).toStdString();
}

}  // namespace
