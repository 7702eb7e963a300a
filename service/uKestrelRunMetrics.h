#pragma once
// The run's figures for Prometheus: with the registry layer's product setting
// "MetricsFile" set (empty by default), each run replaces that file, whole, with
// the text exposition format the node exporter's textfile collector reads.

#include "uKestrelRunJournal.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

namespace kestrel {

// What the settings configure when a run ends: the series the file holds.
struct TMetricsScope {
    QStringList Clients;   // every client ID of "clientids", refused ones too
    QStringList Channels;  // the upload channels switched on ("FTP" or "SFTP", "e-mail")
};

struct TConnectorSettings;
// The clients of "clientids" (refused ones too) and the channels switched on.
TMetricsScope MetricsScopeOf(const TConnectorSettings& ASettings);

class TRunMetrics {
public:
    // The product setting "MetricsFile"; empty: no metrics.
    static QString ConfiguredPath();

    // Takes in the figures of the file APath as an earlier run wrote it, once,
    // before the first run is noted, so that the counters go on from there;
    // false when there is no such file (or nothing of ours in it).
    bool SeedFromFile(const QString& APath);
    bool Seeded() const { return FSeeded; }
    // Takes in what the runs of the journal AJournal tell (the last success
    // and the failures of each client), once, before the first run is noted:
    // for a first metrics file.
    void Seed(const TJournalRead& AJournal);
    // Notes the ended run ARun.
    void Note(const TRunRecord& ARun);
    // The text of the file.
    QString Text() const;
    // Only the clients of AScope have series; each of them has a failure
    // counter for each channel of AScope from its first file on (0 until a
    // failure), so that a collector sees the first failure as an increase.
    void Limit(const TMetricsScope& AScope) { FScope = AScope; FScoped = true; }
    // Replaces APath with Text(); false, with the reason in AError, when it could not.
    bool Write(const QString& APath, QString& AError) const;

    // The metrics file APath after the ended run ARun: its counters go on
    // from the file as it is now (whichever process wrote it last, as each
    // writes under the run lock), or, without a file, from the journal of
    // runs in AJournalDirectory; then the file is replaced. A counter never
    // goes down while the file exists.
    static bool Update(const QString& APath, const QString& AJournalDirectory, const TRunRecord& ARun, const TMetricsScope& AScope,
                       QString& AError);

private:
    struct TClientFigures {
        qint64 LastRun = 0;      // seconds since the epoch
        qint64 LastSuccess = 0;  // 0: none known
        int Rows = 0;
        QHash<QString, qint64> Failures;  // per channel
    };
    void NoteClients(const TRunRecord& ARun);

    QHash<QString, TClientFigures> FClients;
    qint64 FLastRun = 0;
    double FDuration = 0.0;
    QString FOutcome;
    bool FSeeded = false;
    TMetricsScope FScope;
    bool FScoped = false;
};

}  // namespace kestrel
