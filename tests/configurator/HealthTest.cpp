#include "uKestrelHealth.h"
#include "uKestrelStatusCommand.h"
#include "uKestrelConnectorSettings.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <vector>

using namespace kestrel;

namespace {

const QDateTime Now(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

// A run that ended AMinutesAgo, its client ABC sent by FTP or not.
TRunRecord EndedRun(int AMinutesAgo, const char* AOutcome, bool AUploadOk = true)
{
    TRunRecord run;
    run.Id = QString::number(AMinutesAgo);
    run.Start = Now.addSecs(-60 * AMinutesAgo - 30);
    run.End = Now.addSecs(-60 * AMinutesAgo);
    run.Trigger = QStringLiteral("schedule");
    run.Outcome = QLatin1String(AOutcome);
    run.NextRun = Now.addSecs(600);
    TClientRecord abc;
    abc.ClientID = QStringLiteral("ABC");
    abc.Written = 120;
    abc.Channels = {{QStringLiteral("FTP"), AUploadOk, 500, AUploadOk ? QString() : QStringLiteral("FTP upload of ABC.csv failed while calling FTP Put: 552"),
                     AUploadOk ? QString() : QStringLiteral("refused")}};
    run.Clients = {abc};
    return run;
}

THealthFacts Facts(QVector<TRunRecord> ARuns, std::optional<bool> AServiceRunning = true)
{
    THealthFacts facts;
    facts.Now = Now;
    facts.ConfigFound = true;
    facts.ConfiguredClients = {QStringLiteral("ABC")};
    facts.ExpectedRunGapSeconds = 600;
    facts.ServiceRunning = AServiceRunning;
    facts.ServiceText = AServiceRunning ? (*AServiceRunning ? QStringLiteral("Running") : QStringLiteral("Stopped")) : QStringLiteral("UNKNOWN");
    facts.Journal.Found = !ARuns.isEmpty();
    facts.Journal.Runs = std::move(ARuns);
    return facts;
}

struct THealthCase {
    const char* Name;
    THealthFacts Facts;
    THealthCode Code;
    const char* Reason;  // in the summary
};

TEST(Health, TheExitCodeFollowsTheJournalAndTheService)
{
    const char* completed = RunOutcomeText::Completed;
    const char* uploadFailed = RunOutcomeText::UploadFailed;
    TRunRecord underWay;
    underWay.Start = Now.addSecs(-20);
    underWay.Outcome = QLatin1String(RunOutcomeText::Running);
    THealthFacts nothing = Facts({});
    nothing.ConfigFound = false;
    THealthFacts uploadsOff = Facts({EndedRun(3 * 1440, completed), EndedRun(10, completed)});
    uploadsOff.UploadsConfigured = false;
    for (TRunRecord& run : uploadsOff.Journal.Runs)
        run.Clients[0].Channels.clear();  // a run without uploads records none
    THealthFacts noClient = Facts({EndedRun(70, completed), EndedRun(10, completed)});
    noClient.ConfiguredClients.clear();
    for (TRunRecord& run : noClient.Journal.Runs)
        run.Clients.clear();
    THealthFacts unreadable = Facts({});
    unreadable.Journal.Found = true;
    unreadable.Journal.Error = QStringLiteral("Permission denied");
    const std::vector<THealthCase> cases = {
        {"fresh success", Facts({EndedRun(70, completed), EndedRun(10, completed)}), HealthOk, "last run completed at 2026-12-14T11:49:30Z"},
        {"a run under way after a success", Facts({EndedRun(10, completed), underWay}), HealthOk, "last run completed"},
        {"the service's state unknown", Facts({EndedRun(10, completed)}, std::nullopt), HealthOk, "last run completed"},
        {"the last run's upload failed", Facts({EndedRun(70, completed), EndedRun(10, uploadFailed, false)}), HealthWarning,
         "the last run, at 2026-12-14T11:49:30Z, upload failed (clients ABC)"},
        {"no completed run for three intervals", Facts({EndedRun(300, completed), EndedRun(60, completed)}), HealthWarning,
         "no completed run for three scan intervals"},
        {"two days without a successful upload", Facts({EndedRun(3 * 1440, completed), EndedRun(10, uploadFailed, false)}), HealthCritical,
         "no successful upload for 3 days"},
        {"never a successful upload in three days", Facts({EndedRun(3 * 1440, uploadFailed, false), EndedRun(10, uploadFailed, false)}),
         HealthCritical, "no successful upload since the journal began"},
        {"the service stopped", Facts({EndedRun(10, completed)}, false), HealthCritical, "the service is not running (Stopped)"},
        // What is not configured is not judged, and no client mapped is said.
        {"uploads switched off", uploadsOff, HealthOk, "last run completed"},
        {"no client mapped", noClient, HealthWarning, "no client ID is mapped to a store"},
        {"no journal", Facts({}), HealthUnknown, "no run is recorded yet"},
        {"nothing to judge from", nothing, HealthUnknown, "no configuration and no run to judge from"},
        {"a journal that cannot be read", unreadable, HealthUnknown, "the journal of runs cannot be read: Permission denied"},
        {"no journal, the service stopped", Facts({}, false), HealthCritical, "the service is not running"},
    };
    for (const THealthCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const THealth health = JudgeHealth(c.Facts);
        EXPECT_EQ(health.Code, c.Code) << health.Summary.toStdString();
        EXPECT_TRUE(health.Summary.contains(QLatin1String(c.Reason))) << health.Summary.toStdString();
        const QString text = HealthText(c.Facts, health);
        EXPECT_TRUE(text.startsWith(QStringLiteral("KESTREL ") + HealthWord(c.Code) + QStringLiteral(" - "))) << text.toStdString();
        EXPECT_EQ(HealthJson(c.Facts, health).value(QStringLiteral("code")).toInt(), int(c.Code));
    }
}

// A monitoring plugin's output: "|" starts the performance data (also on the
// lines after the first) and Nagios shows ";" of the status line as ":", so a
// reason holding them (a server's reply) is written without them.
TEST(Health, AReasonHoldingPipesOrSemicolonsKeepsThePluginOutputWhole)
{
    TRunRecord failed = EndedRun(10, RunOutcomeText::UploadFailed, false);
    failed.Clients[0].Channels[0].Error = QStringLiteral("530 Login refused | account locked; try later");
    const THealthFacts facts = Facts({EndedRun(70, RunOutcomeText::Completed), failed}, false);
    const QStringList lines = HealthText(facts, JudgeHealth(facts)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0].count(QLatin1Char('|')), 1) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].section(QLatin1Char('|'), 0, 0).contains(QLatin1Char(';'))) << lines[0].toStdString();
    for (qsizetype i = 1; i < lines.size(); ++i)
        EXPECT_FALSE(lines[i].contains(QLatin1Char('|'))) << lines[i].toStdString();
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("530 Login refused / account locked"))) << lines.join('\n').toStdString();
}

TEST(Health, TheTextGivesTheLastRunTheNextAndEachClient)
{
    const THealthFacts facts = Facts({EndedRun(70, RunOutcomeText::Completed), EndedRun(10, RunOutcomeText::UploadFailed, false)});
    const THealth health = JudgeHealth(facts);
    const QStringList lines = HealthText(facts, health).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 5);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("| rows=120;;;0 duration=30.0s;;;0 clients=1;;;0 failed_clients=1;;;0"))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("Service: Running"));
    EXPECT_EQ(lines[2], QStringLiteral("Last run: 2026-12-14T11:49:30Z (schedule): upload failed, 1 clients, 120 rows, 30.0 s"));
    EXPECT_EQ(lines[3], QStringLiteral("Next run: 2026-12-14T12:10:00Z"));
    EXPECT_EQ(lines[4], QStringLiteral("Client ABC: last successful upload 2026-12-14T10:50:00Z; last failure 2026-12-14T11:50:00Z: "
                                       "FTP upload of ABC.csv failed while calling FTP Put: 552"));
    const QJsonObject json = HealthJson(facts, health);
    EXPECT_EQ(json.value(QStringLiteral("status")).toString(), QStringLiteral("WARNING"));
    EXPECT_EQ(json.value(QStringLiteral("lastRun")).toObject().value(QStringLiteral("rows")).toInt(), 120);
    EXPECT_EQ(json.value(QStringLiteral("clients")).toArray().at(0).toObject().value(QStringLiteral("lastFailureReason")).toString(),
              QStringLiteral("FTP upload of ABC.csv failed while calling FTP Put: 552"));
}

TEST(Health, TheScheduleGivesTheLongestGapBetweenRuns)
{
    TConnectorSettings settings;
    settings.ScanScheduling = 0;
    settings.ScanInterval = 900000;
    EXPECT_EQ(ExpectedRunGapSeconds(settings), 900);
    settings.ScanScheduling = 1;
    for (auto& day : settings.WeeklyTimes)
        day.fill(NoScheduleTime);
    EXPECT_EQ(ExpectedRunGapSeconds(settings), 0);
    settings.WeeklyTimes[1][0] = 6.0 / 24;  // Monday 06:00
    EXPECT_EQ(ExpectedRunGapSeconds(settings), 7 * 86400);
    settings.WeeklyTimes[1][1] = 18.0 / 24;  // and Monday 18:00: the long gap is from Monday evening to the next Monday morning
    EXPECT_EQ(ExpectedRunGapSeconds(settings), 7 * 86400 - 12 * 3600);
}

}  // namespace
