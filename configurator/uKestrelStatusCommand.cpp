#include "uKestrelStatusCommand.h"

#include "uKestrelConfigStore.h"
#include "uKestrelPushLast.h"
#include "uKestrelHealth.h"
#include "uKestrelServiceCommand.h"
#include "uVkServiceControl.h"
#include "uVkSwitches.h"
#include "uVkLogging.h"

#include <QJsonDocument>

#include <algorithm>
#include <vector>

namespace kestrel {

namespace {

// The runs read at first: what the judgement needs (two days, three scan
// intervals) and a day more. A client without a success among them makes
// the whole journal read, for the time of its last one.
QDateTime FirstRunNeeded(const QDateTime& ANow, qint64 AExpectedGap)
{
    return ANow.addSecs(-std::max<qint64>(StaleUploadSeconds, 3 * AExpectedGap) - 24 * 3600);
}

void ReadService(THealthFacts& AFacts)
{
    vk::TVkServiceControl control{QLatin1String(ServiceName)};
    const vk::TServiceState state = control.QueryState();
    AFacts.ServiceText = ServiceStateText(state);
    if (state == vk::ServiceStateUnknown)
        AFacts.ServiceText += QStringLiteral(" (") + control.LastError() + QLatin1Char(')');
    else
        AFacts.ServiceRunning = state == vk::ServiceRunning;
}

}  // namespace

bool HasStatusSwitch(const vk::TSwitches& ASwitches) { return ASwitches.Given("status"); }

std::optional<int> RefusedStatusCommand(const vk::TSwitches& ASwitches, QTextStream& AOut)
{
    if (!HasStatusSwitch(ASwitches))
        return std::nullopt;
    QString reason = ASwitches.Refused();
    const QString format = ASwitches.Value("status");
    if (reason.isEmpty() && ASwitches.HasValue("status") && format.compare(QLatin1String("json"), Qt::CaseInsensitive) != 0)
        reason = QStringLiteral("-status=%1 is no form of -status").arg(format);
    if (reason.isEmpty())
        return std::nullopt;
    AOut << "KESTREL UNKNOWN - " << PluginText(reason, true) << " (usage: -status or -status=json)\n";
    AOut.flush();
    return int(HealthUnknown);
}

qint64 ExpectedRunGapSeconds(const TConnectorSettings& ASettings)
{
    if (ASettings.ScanScheduling == 0)
        return std::max(1, ASettings.ScanInterval / 1000);
    std::vector<qint64> times;  // seconds into the week
    for (int day = 0; day < DaysPerWeek; ++day)
        for (double time : ASettings.WeeklyTimes[size_t(day)])
            if (time != NoScheduleTime && time >= 0.0 && time < 1.0)
                times.push_back(qint64(day) * 86400 + qint64(time * 86400.0 + 0.5));
    if (times.empty())
        return 0;
    std::sort(times.begin(), times.end());
    qint64 gap = times.front() + 7 * 86400 - times.back();  // from the last of the week to the first of the next
    for (size_t i = 1; i < times.size(); ++i)
        gap = std::max(gap, times[i] - times[i - 1]);
    return gap;
}

int RunStatusCommand(TConfigStore& AStore, const vk::TSwitches& ASwitches, QTextStream& AOut, QTextStream& AErr)
{
    if (const std::optional<int> refused = RefusedStatusCommand(ASwitches, AOut)) {
        AErr << "-status: the only forms are -status and -status=json\n";
        AErr.flush();
        return *refused;
    }
    const QString format = ASwitches.Value("status");
    THealthFacts facts;
    facts.Now = QDateTime::currentDateTimeUtc();
    facts.ConfigFound = AStore.LoadConfig() && !AStore.LastConfigHeldNoSetting();
    const TConnectorSettings& settings = AStore.Settings();
    for (const TPushClient& client : PushClientsFromSettings(settings))
        facts.ConfiguredClients << client.ClientID;
    facts.UploadsConfigured = settings.UseFtpToUploadFiles || settings.UseEmailToUploadFiles;
    facts.ExpectedRunGapSeconds = facts.ConfigFound ? ExpectedRunGapSeconds(settings) : 0;
    ReadService(facts);
    const QString journal = TRunJournal::DefaultDirectory();
    facts.Journal = ReadRunJournal(journal, FirstRunNeeded(facts.Now, facts.ExpectedRunGapSeconds));
    THealth health = JudgeHealth(facts);
    const bool someNeverSucceeded = std::any_of(health.Clients.cbegin(), health.Clients.cend(),
                                                [](const TClientHealth& c) { return !c.LastSuccess.isValid(); });
    if (someNeverSucceeded) {
        facts.Journal = ReadRunJournal(journal);
        health = JudgeHealth(facts);
    }
    if (format.isEmpty())
        AOut << HealthText(facts, health);
    else
        AOut << QJsonDocument(HealthJson(facts, health)).toJson(QJsonDocument::Compact) << '\n';
    AOut.flush();
    return health.Code;
}

}  // namespace kestrel
