#pragma once
// How the connector is doing, judged from the journal of runs, the
// configuration and the service's state: what -status prints for a person
// or a monitoring system, with the exit codes of the monitoring-plugin
// convention (Nagios, Icinga, Zabbix and Checkmk agents run such a command
// as it is).

#include "uKestrelRunJournal.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace kestrel {

enum THealthCode { HealthOk = 0, HealthWarning = 1, HealthCritical = 2, HealthUnknown = 3 };

// A successful upload older than this is critical: the threshold of the
// support alert for stale uploads.
inline constexpr qint64 StaleUploadSeconds = 2 * 24 * 3600;

// What the judgement rests on.
struct THealthFacts {
    QDateTime Now;                   // UTC
    bool ConfigFound = false;        // a configuration file with settings was read
    QStringList ConfiguredClients;   // the client IDs of the configuration
    bool UploadsConfigured = true;   // an upload channel is switched on (FTP/SFTP or e-mail)
    qint64 ExpectedRunGapSeconds = 0;  // the longest the schedule leaves between runs (0: unknown)
    std::optional<bool> ServiceRunning;  // nothing when its state could not be learned
    QString ServiceText;                 // the state as a person reads it ("Running", "Stopped", ...)
    TJournalRead Journal;
};

// One client as the journal shows it.
struct TClientHealth {
    QString ClientID;
    QDateTime LastSuccess;  // its last run with every upload done; invalid when none
    QDateTime LastFailure;  // its last run without a batch or with a failed upload
    QString LastFailureReason;
};

struct THealth {
    THealthCode Code = HealthUnknown;
    QString Summary;     // the first line after "KESTREL <word> - ", before the performance data
    QStringList Reasons;  // every finding behind a code other than OK
    const TRunRecord* LastRun = nullptr;  // into the facts' journal; nothing without a run
    QDateTime LastSuccess;                // of any client; invalid when none
    QVector<TClientHealth> Clients;
};

QString HealthWord(THealthCode ACode);  // "OK", "WARNING", "CRITICAL", "UNKNOWN"
THealth JudgeHealth(const THealthFacts& AFacts);

// The text of -status: the status line with its performance data, then a few
// lines for a person. As a monitoring plugin's output it holds no "|" but the
// one before the performance data, and no ";" in the status line (Nagios
// shows it as ":"); each figure of the data has its unit and its minimum.
QString HealthText(const THealthFacts& AFacts, const THealth& AHealth);
// AText for a monitoring plugin's output: "|" (which starts performance data)
// becomes "/", and with ANoSemicolons ";" becomes ",".
QString PluginText(QString AText, bool ANoSemicolons);
// The same as one JSON object (-status=json).
QJsonObject HealthJson(const THealthFacts& AFacts, const THealth& AHealth);

}  // namespace kestrel
