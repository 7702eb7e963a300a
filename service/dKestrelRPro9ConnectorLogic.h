#pragma once
// The connector logic: two timers on one thread. The process timer starts a
// run (database check, inventory scan of every client, batch files, uploads,
// archive) and then computes when the next run is due; the idle timer reloads
// the configuration every 5 seconds and recomputes the schedule when it
// changed or an immediate run was asked for.
//
// The logic knows no window: console mode shows its labels and status text
// through the TitleChanged signal.

#include "uKestrelRPro9ConnectorCommon.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>

namespace vk {
class TAnsiTextStream;
}

namespace kestrel {

class TKestrelDataset;

// The clock and time zone of the schedule; tests give their own.
class TScheduleClock {
public:
    virtual ~TScheduleClock() = default;
    virtual QDateTime Now() const;  // in Zone()
    virtual QTimeZone Zone() const;
};

// The whole milliseconds the interval timer can hold.
inline constexpr qint64 MaxTimerIntervalMs = 0x7FFFFFFF;

class TdlgConnectorLogic : public QObject {
    Q_OBJECT
public:
    // Creation: version labels, InitService.
    explicit TdlgConnectorLogic(bool AConsoleMode = false, QObject* AParent = nullptr);
    ~TdlgConnectorLogic() override;

    void InitService();
    bool InitDatabase();
    void Enable();
    void Disable();
    void StopEvent() { FAbort = true; }
    // One run now, whatever the schedule says; true when it completed.
    bool RunNow();

    void SetTimerInterval();
    void CheckLastSuccessfulRun();
    void ScanInventory();

    // Steps of the scan, open for the tests.
    static QStringList BuildClientList();
    static QString BuildVendorFilter();
    static QString BatchFileStem(const QString& AClientID);
    QString OpenStream(const QString& AClientID, std::unique_ptr<vk::TAnsiTextStream>& AStream);
    static void CloseStream(std::unique_ptr<vk::TAnsiTextStream>& AStream);
    void RenameBatchfile(const QString& APath, const QString& ABackupPath);
    static void PruneBackups(const QString& ABackupPath);
    void ReadInOHQuantities(int ASbsNo, const QString& AStorenos, TKestrelDataset& AInvQry, vk::TAnsiTextStream* AStream,
                            vk::TAnsiTextStream* AExtendedStream, int& AProcessed, int& ASkipped, int& AZero);
    void TransmitBatch(const QString& AClientID, const QString& AEmail, const QString& APath,
                       std::unique_ptr<vk::TAnsiTextStream>& AStream);

    // State.
    QTimer& ProcessTimer() { return tmProcess; }
    QTimer& IdleTimer() { return tmIdle; }
    QString Title() const { return FTitle; }
    QDateTime NextRun() const { return FNextRun; }
    QString VersionCaption() const { return FVersionCaption; }
    QString BuildCaption() const { return FBuildCaption; }
    QString BatchPath() const { return FBatchPath; }
    QString BackupPath() const { return FBackupPath; }
    bool Enabled() const { return FEnabled; }
    bool Closing() const { return FClosing; }
    bool Processing() const { return FProcessing; }
    // The pause before Enable in service mode: "dbconnectdelay", unless the
    // interval schedule has already taken it into account (then 0).
    int ConnectDelaySeconds() const;

    // What the logic depends on, replaceable by tests.
    void SetClock(std::shared_ptr<TScheduleClock> AClock) { FClock = std::move(AClock); }
    void SetUptimeSource(std::function<quint64()> AUptime) { FUptime = std::move(AUptime); }
    // Called to end the program after a scan found missing data (default: exit code).
    void SetExitHandler(std::function<void(int)> AHandler) { FExitHandler = std::move(AHandler); }
    // Pauses of the logic (the restart wait, the configuration wait).
    void SetPauseScale(double AScale) { FPauseScale = AScale; }

    static bool DatabaseReady;

signals:
    void TitleChanged(const QString& ATitle);

private:
    void tmProcessTimer();
    void tmIdleTimer();
    bool DoRun();
    void RearmAfterFailure();
    void ScheduleByInterval();
    void ScheduleWeekly();
    void SetNextRun(const QDateTime& ANextRun);
    QDateTime LocalAt(const QDate& ADate, double ATimeOfDay) const;
    void WaitForOracleSettle();
    void Pause(int AMilliseconds);
    void LetMessagesRun();
    void SetTitle(const QString& ATitle);
    bool DebugOutput() const;
    void ProcessClient(const QString& AEntry, const QString& AVendorFilter, QString& AStep);
    void SendFTP(const QString& APath, vk::TAnsiTextStream* AStream, QString& AStep);
    void SendSFTP(const QString& APath, std::unique_ptr<vk::TAnsiTextStream>& AStream, QString& AStep);
    void SendSMTP(const QString& AClientID, const QString& AEmail, const QString& APath,
                  std::unique_ptr<vk::TAnsiTextStream>& AStream, QString& AStep);
    void NoteSuccessfulUpload();

    QTimer tmProcess;
    QTimer tmIdle;
    QString FVersionCaption;
    QString FBuildCaption;

    int FSbsNo = 0;
    int FStoreNo = 0;
    QString FBackupPath;
    QString FBatchPath;
    bool FProcessing = false;
    bool FClosing = false;
    bool FIdling = false;
    QDateTime FNextRun;
    int FRowsToProcess = 0;
    int FCurrentRow = 0;
    bool FAbort = false;
    QString FTitle;
    std::recursive_mutex FTransmitCS;
    QString FRProSchemaVersion;
    QString FRProBuildNumber;
    bool FEnabled = false;
    bool FConsoleMode;
    bool FConnectDelayFactored = false;
    bool FRunCompleted = false;

    std::shared_ptr<TScheduleClock> FClock;
    std::function<quint64()> FUptime;
    std::function<void(int)> FExitHandler;
    double FPauseScale = 1.0;
};

}  // namespace kestrel
