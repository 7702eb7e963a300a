#include "uKestrelServiceStatus.h"

namespace kestrel {

namespace {

QString TimeText(const QDateTime& AWhen, const QDateTime& ANow)
{
    if (!AWhen.isValid())
        return QStringLiteral("an unknown time");
    const QString format = AWhen.date() == ANow.date() ? QStringLiteral("HH:mm") : QStringLiteral("yyyy-MM-dd HH:mm");
    return AWhen.toString(format);
}

QString RunFault(TRunOutcome AOutcome, const QString& AFailedHost, bool ADatabaseReady)
{
    if (AOutcome == TRunOutcome::Interrupted)
        return QStringLiteral("interrupted by a stop");
    if (!ADatabaseReady)
        return QStringLiteral("the database was not ready");
    const QString upload = AFailedHost.isEmpty() ? QStringLiteral("an upload failed")
                                                 : QStringLiteral("upload to %1 failed").arg(AFailedHost);
    if (AOutcome == TRunOutcome::UploadFailed)
        return upload;
    return AFailedHost.isEmpty() ? QStringLiteral("failed (see the log)") : upload + QStringLiteral(", and more (see the log)");
}

// The line after a run; ACause empty: the run completed.
QString StatusAfterRun(const QDateTime& AEnded, const QString& ACause, const QDateTime& ANextRun, const QDateTime& ANow)
{
    if (ACause.isEmpty())
        return QStringLiteral("Idle. Next run at ") + TimeText(ANextRun, ANow);
    return QStringLiteral("Last run %1: %2. Next run at %3").arg(TimeText(AEnded, ANow), ACause, TimeText(ANextRun, ANow));
}

}  // namespace

QString IdleStatusText(const QDateTime& ANextRun, const QDateTime& ANow)
{
    return StatusAfterRun({}, {}, ANextRun, ANow);
}

QString ScanStatusText(const QString& AClientID, int ANumber, int ACount)
{
    return QStringLiteral("Scanning client %1 (%2 of %3)").arg(AClientID).arg(ANumber).arg(ACount);
}

QString RunEndStatusText(const QDateTime& AEnded, TRunOutcome AOutcome, const QString& AFailedHost, bool ADatabaseReady,
                         const QDateTime& ANextRun, const QDateTime& ANow)
{
    return StatusAfterRun(AEnded, AOutcome == TRunOutcome::Completed ? QString() : RunFault(AOutcome, AFailedHost, ADatabaseReady),
                          ANextRun, ANow);
}

TKestrelServiceStatus::TKestrelServiceStatus(TdlgConnectorLogic& ALogic, TSender ASend, TClock AClock, QObject* AParent)
    : QObject(AParent), FLogic(ALogic), FSend(std::move(ASend)), FClock(AClock ? std::move(AClock) : TClock([] { return QDateTime::currentDateTime(); }))
{
    FCurrent = IdleStatusText(FLogic.NextRun(), FClock());
    connect(&FLogic, &TdlgConnectorLogic::ClientScanStarted, this,
            [this](const QString& AClientID, int ANumber, int ACount) { Show(ScanStatusText(AClientID, ANumber, ACount)); });
    connect(&FLogic, &TdlgConnectorLogic::NextRunChanged, this, [this](const QDateTime& ANextRun, bool AInRun) {
        if (!AInRun)
            OnNextRun(ANextRun);
    });
    connect(&FLogic, &TdlgConnectorLogic::RunEnded, this,
            [this](int AOutcome, const QString& AFailedHost, bool ADatabaseReady, const QDateTime& ANextRun) {
                OnRunEnded(TRunOutcome(AOutcome), AFailedHost, ADatabaseReady, ANextRun);
            });
}

void TKestrelServiceStatus::Show(const QString& AText)
{
    if (AText == FCurrent)
        return;
    FCurrent = AText;
    if (FSend)
        FSend(AText);
}

// A new schedule outside a run (a changed configuration, a run request).
void TKestrelServiceStatus::OnNextRun(const QDateTime& ANextRun)
{
    Show(StatusAfterRun(FLastRunEnded, FLastRunCause, ANextRun, FClock()));
}

void TKestrelServiceStatus::OnRunEnded(TRunOutcome AOutcome, const QString& AFailedHost, bool ADatabaseReady, const QDateTime& ANextRun)
{
    FLastRunEnded = FClock();
    FLastRunCause = AOutcome == TRunOutcome::Completed ? QString() : RunFault(AOutcome, AFailedHost, ADatabaseReady);
    Show(StatusAfterRun(FLastRunEnded, FLastRunCause, ANextRun, FLastRunEnded));
}

}  // namespace kestrel
