#pragma once
// The one line systemd shows for the service (`systemctl status`): idle and
// when the next run starts, the client the scan is at, or how the last run
// ended when it did not complete. TKestrelServiceStatus follows the logic's
// signals and hands each new line to a sender (sd_notify STATUS in service mode).

#include "dKestrelRPro9ConnectorLogic.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

namespace kestrel {

// "Idle. Next run at 14:10" (the date too when the run is not today).
QString IdleStatusText(const QDateTime& ANextRun, const QDateTime& ANow);
// "Scanning client ABC123 (2 of 5)".
QString ScanStatusText(const QString& AClientID, int ANumber, int ACount);
// After a run that ended at AEnded: the idle line when it completed, else
// "Last run 14:00: upload to ftp.example.com failed. Next run at 14:10" (the
// cause: the first failed upload's host, a database that was not ready, a stop).
QString RunEndStatusText(const QDateTime& AEnded, TRunOutcome AOutcome, const QString& AFailedHost, bool ADatabaseReady,
                         const QDateTime& ANextRun, const QDateTime& ANow);

class TKestrelServiceStatus : public QObject {
public:
    using TSender = std::function<void(const QString&)>;
    using TClock = std::function<QDateTime()>;

    TKestrelServiceStatus(TdlgConnectorLogic& ALogic, TSender ASend, TClock AClock = {}, QObject* AParent = nullptr);

    // The line as it stands (before any run: the idle line).
    QString Current() const { return FCurrent; }

private:
    void Show(const QString& AText);
    void OnNextRun(const QDateTime& ANextRun);
    void OnRunEnded(TRunOutcome AOutcome, const QString& AFailedHost, bool ADatabaseReady, const QDateTime& ANextRun);

    TdlgConnectorLogic& FLogic;
    TSender FSend;
    TClock FClock;
    QString FCurrent;
    QDateTime FLastRunEnded;
    QString FLastRunCause;  // why the last run did not complete; empty when it did
};

}  // namespace kestrel
