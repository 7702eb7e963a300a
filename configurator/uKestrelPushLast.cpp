/*
 * Sends each client's newest archived batch again through the uploaders built from the settings.
 * PushLastBatches takes the run lock, has refused clients noted, then gives each uploader to
 * PushThrough, which connects it and lets one TPushPass walk the clients. The pass writes into the
 * report and failure count that PushLastBatches owns and builds its outcome from. A client's
 * failure is counted and the next client follows; a channel that cannot be used or connected
 * throws, which ends the push.
 */
#include "uKestrelPushLast.h"

#include "uKestrelBatchLines.h"
#include "uKestrelBatchNames.h"
#include "uKestrelBatchUploader.h"
#include "uKestrelUploaders.h"
#include "uKestrelFTP.h"
#include "uKestrelConfigStore.h"
#include "uKestrelRPro9ConnectorSQLs.h"
#include "uKestrelSMTP.h"
#include "uKestrelUploadRetry.h"
#include "uVkCurl.h"
#include "uVkHostPort.h"
#include "uVkLogging.h"
#include "uVkNet.h"
#include "uVkNotifySupport.h"
#include "uVkServiceHost.h"
#include "uVkStopWait.h"
#include "uVkTextStream.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>

namespace kestrel {

using vk::AppLog;
namespace LogType = vk::LogType;

// ----- Push Last -------------------------------------------------------------------------------

QVector<TPushClient> PushClients(const QVector<std::pair<QString, QString>>& ARows)
{
    // Rows without a client ID are dropped, and of several rows with the same ID, ignoring case,
    // the first one wins with its e-mail address: "abc" followed by " ABC " gives one client,
    // "abc". Each client is therefore sent once per channel however many stores share it.
    QVector<TPushClient> clients;
    for (const auto& [id, email] : ARows) {
        const QString clientID = id.trimmed();
        if (clientID.isEmpty())
            continue;
        const bool known = std::any_of(clients.cbegin(), clients.cend(), [&clientID](const TPushClient& AClient) {
            return AClient.ClientID.compare(clientID, Qt::CaseInsensitive) == 0;
        });
        if (!known)
            clients.push_back({clientID, email.trimmed()});
    }
    return clients;
}

QVector<TPushClient> PushClientsFromSettings(const TConnectorSettings& ASettings)
{
    QVector<std::pair<QString, QString>> rows;
    for (const QString& entry : ASettings.ClientIDList) {
        // An entry is a key, "=", the client ID and, after a ";", the e-mail address: "1-2=K7;x"
        // gives "K7" and "x". The first "=" divides, so a later one stays in the value; an entry
        // without any is skipped.
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString value = entry.mid(eq + 1);
        const qsizetype semicolon = value.indexOf(QLatin1Char(';'));
        // Without a semicolon the position is -1, for which left() returns the whole value, so the
        // ID is complete and the address empty.
        rows.push_back({value.left(semicolon), semicolon < 0 ? QString() : value.mid(semicolon + 1)});
    }
    return PushClients(rows);
}

namespace {

constexpr const char* PushArea = "btnPushLastClick";

// What a failed or stopped upload of ARemoteName may leave on the server.
QString PushPartialUploadWarning(const TBatchUploader& AUploader, const QString& ARemoteName)
{
    // A stop during an upload under a temporary name leaves the real file untouched, so this case
    // comes first and does not ask for another push. E-mail is left out, as it has no file on a
    // server.
    if (AUploader.Channel() != TUploadChannel::Email && AUploader.TransferCutByStop() && AUploader.EndPoint().UploadUnderTemporaryName)
        return QStringLiteral("The stop ended the upload of %1 under its temporary name; the server's %1 is as it was").arg(ARemoteName);
    const QString warning = PartialUploadWarning(AUploader, ARemoteName);
    // An empty warning stays empty, since the caller takes that as nothing to tell.
    return warning.isEmpty() ? warning : warning + QStringLiteral("; push again");
}

// One channel's pass over the clients: the newest archive of each is sent
// under its batch name by ASend; the outcome of each client goes into the report.
class TPushPass {
public:
    // The status callback, report, failure count and stop predicate are held by reference, so they
    // must outlive the pass. The retry policy is read once and holds for all channels.
    TPushPass(const std::function<void(const QString&)>& AStatus, QStringList& AReport, int& AFailures,
              const vk::TAbortPredicate& AStopRequested)
        : FStatus(AStatus), FReport(AReport), FFailures(AFailures), FStopRequested(AStopRequested),
          FRetries(TUploadRetryPolicy::FromSettings())
    {
    }

    // Each client's batch goes out through AUploader. A failure that may pass
    // by itself is tried again as the service does ("UploadRetries"); the
    // uploader connects again when the connection broke.
    void Run(const QVector<TPushClient>& AClients, TBatchUploader& AUploader)
    {
        // Each client passes the checks from refusal to upload problem before anything is sent. A
        // stop just leaves the loop; PushLastBatches asks Stopped() again and tells it.
        for (const TPushClient& client : AClients) {
            if (Stopped())
                return;
            AppLog(1, QStringLiteral("     Client ID: ") + client.ClientID, LogType::Info, PushArea);
            // An ID that was not refused gives an empty string. The key is in lower case, as it
            // was stored.
            if (const QString refusal = FRefusals.value(client.ClientID.toLower()); !refusal.isEmpty()) {
                ++FFailures;
                Line(client, QStringLiteral("not sent: ") + refusal);
                continue;
            }
            // A client without an archive gets a line in the report but does not count as a
            // failure, unlike the other clients skipped here.
            const QString archived = NewestArchivedBatch(BatchArchiveDirectory(), client.ClientID);
            if (archived.isEmpty()) {
                AppLog(1, "     No file found for that client ID", LogType::Info, PushArea);
                Line(client, QStringLiteral("no archived batch"));
                continue;
            }
            // A copy cut short (a full archive disk) must never replace the good file on the server.
            if (const QString problem = CompleteBatchProblem(archived); !problem.isEmpty()) {
                vk::AppLogErr(QStringLiteral("The archived batch %1 of client ID \"%2\" is not sent: it is not a complete batch (%3)")
                                  .arg(archived, client.ClientID, problem),
                              PushArea);
                ++FFailures;
                Line(client, QStringLiteral("not sent: %1 is not a complete batch (%2)").arg(QFileInfo(archived).fileName(), problem));
                continue;
            }
            // The name on the server is built from the client ID, not taken from the archived
            // file, whose own name appears only in the report.
            const QString remoteName = BatchFileStem(client.ClientID) + QStringLiteral(".csv");
            const TBatchUpload upload{archived, remoteName, client.ClientID, client.Email};
            if (const TUploadProblem problem = AUploader.UploadProblem(upload); problem.IsSet()) {
                vk::AppLogErr(problem.Text, PushArea);
                ++FFailures;
                Line(client, QStringLiteral("not sent: ") + problem.Reason);
                continue;
            }
            // The exception is caught inside the loop so that one client's failure does not keep
            // the others from being sent. It arrives here only after SendWithRetries has given up.
            try {
                AUploader.SendWithRetries(upload, FRetries, QLatin1String(PushArea));
                Status(QStringLiteral("Transmission was successful"));
                Line(client, QStringLiteral("sent %1 as %2").arg(QFileInfo(archived).fileName(), remoteName));
            } catch (const std::exception& e) {
                vk::AppLogExc(e, PushArea);
                ++FFailures;
                Status(QStringLiteral("Transmission failed for client ID ") + client.ClientID);
                Line(client, QStringLiteral("FAILED: ") + vk::ExceptionMessage(e));
                // The warning is added after the failure itself, so one failed client can take two
                // lines in the report but counts once.
                if (const QString warning = PushPartialUploadWarning(AUploader, remoteName); !warning.isEmpty()) {
                    AppLog(0, warning, LogType::Warning, PushArea);
                    Line(client, warning);
                }
            }
        }
    }
    bool Stopped() const { return vk::IsAbortRequested(FStopRequested); }
    // Refuses the clients a run refuses: one ERROR line each, and each
    // channel's pass reports them as not sent.
    void RefuseClientsWithoutBatchFile(const QVector<TPushClient>& AClients)
    {
        // The IDs are checked together, in one call, because a refusal can cover several clients;
        // each of them is then entered with the same text.
        QStringList ids;
        for (const TPushClient& client : AClients)
            ids << client.ClientID;
        for (const TBatchFileRefusal& refusal : BatchFileRefusals(ids)) {
            vk::AppLogErr(refusal.Text, PushArea);
            for (const QString& id : refusal.ClientIDs)
                FRefusals.insert(id.toLower(), refusal.Text);
        }
    }
    void Status(const QString& AText) const
    {
        // The callback may be empty; the push then runs without status messages.
        if (FStatus)
            FStatus(AText);
    }

private:
    // The indent sets the line under its channel's heading. Both texts go into one arg() call, so
    // a "%1" inside an error message is not taken for a placeholder.
    void Line(const TPushClient& AClient, const QString& AText) { FReport << QStringLiteral("     %1: %2").arg(AClient.ClientID, AText); }

    const std::function<void(const QString&)>& FStatus;
    QStringList& FReport;
    int& FFailures;
    const vk::TAbortPredicate& FStopRequested;
    const TUploadRetryPolicy FRetries;
    QHash<QString, QString> FRefusals;  // lower-case client ID -> why it gets nothing
};

// One channel's part of the push: its heading in the report, its connection
// told in the status line, each client's batch sent through AUploader. A
// channel that cannot send anything as configured, or a connection that
// fails, raises (the push ends).
void PushThrough(TBatchUploader& AUploader, const QVector<TPushClient>& AClients, TPushPass& APass, QStringList& AReport,
                 const vk::TAbortPredicate& AStopRequested)
{
    const QString channel = UploadChannelName(AUploader.Channel());
    // Checked before the heading is written and before connecting, so an unusable channel leaves
    // no heading in the report.
    if (const TUploadProblem problem = AUploader.ChannelProblem(); problem.IsSet())
        throw vk::Exception(QStringLiteral("Nothing was sent by %1: %2").arg(channel, problem.Text));
    AReport << QStringLiteral("By %1 to %2:").arg(channel, AUploader.EndPoint().HostText);
    APass.Status(channel + QStringLiteral(" connecting"));
    // The stop predicate and callbacks must be in place before Connect, which is already part of
    // what they report on and may have to be stopped. The channel name is captured by value
    // because the callbacks stay in the uploader after this function returns; the pass is captured
    // by reference and must outlive it.
    AUploader.AbortRequested = AStopRequested;
    AUploader.OnConnected = [&APass, channel] { APass.Status(channel + QStringLiteral(" connected, transmitting...")); };
    AUploader.OnDisconnected = [&APass, channel] { APass.Status(channel + QStringLiteral(" disconnected")); };
    AUploader.Connect();
    APass.Run(AClients, AUploader);
    AUploader.Close();
}

}  // namespace

namespace {

// Takes the run lock for a push; false, with the outcome told, when the push
// must not go on.
bool TakePushLock(TRunLock& ALock, int AWaitMs, const TPushPass& APass, const vk::TAbortPredicate& AStopRequested, TActionOutcome& AOutcome)
{
    // The wait callback answers true, which ends the wait, when either the stop wait or the
    // caller's predicate asks for it. The last callback puts the waiting in the status line.
    vk::platform::TStopWait wait;
    const TRunLock::TResult result = ALock.Take(
        QStringLiteral("Push Last"), PushArea, AWaitMs, [&](int AMs) { return wait.WaitFor(AMs) || vk::IsAbortRequested(AStopRequested); },
        [&] { APass.Status(QStringLiteral("Waiting for the run under way to end...")); });
    QString text;
    switch (result) {
        // Returning here leaves AOutcome untouched. The other two results set their text and go on
        // to the common end, which reports the failure.
        case TRunLock::TResult::Held:
        case TRunLock::TResult::Failed:  // told; the push goes on without it
            return true;
        case TRunLock::TResult::Busy:
            text = RunLockBusyText(QStringLiteral("Push Last"), AWaitMs) + QStringLiteral("; nothing was sent. Push again once it has ended.");
            AppLog(0, text, LogType::Warning, PushArea);
            break;
        case TRunLock::TResult::Stopped:
            text = QStringLiteral("Push Last was stopped while it waited for the run under way to end; nothing was sent.");
            AppLog(0, text, LogType::Warning, PushArea);
            break;
    }
    APass.Status(QStringLiteral("Nothing was sent."));
    AOutcome.Fail(text);
    return false;
}

}  // namespace

TActionOutcome PushLastBatches(const TConnectorSettings& ASettings, const QVector<TPushClient>& AClients, const TPushChannels& AChannels,
                               const std::function<void(const QString&)>& AStatus, const vk::TAbortPredicate& AStopRequested,
                               int ALockWaitMs)
{
    vk::AppLogEnter(1, PushArea);
    TActionOutcome outcome;
    QStringList report;
    int failures = 0;
    // One pass serves all channels, so failures add up across them: one refused client with two
    // channels counts as 2 and is told as "2 batches".
    TPushPass pass(AStatus, report, failures, AStopRequested);
    // Declared at this level so that the lock object lives until the push has returned its
    // outcome.
    TRunLock lock;
    if (!TakePushLock(lock, ALockWaitMs, pass, AStopRequested, outcome)) {
        vk::AppLogExit(1, PushArea);
        return outcome;
    }
    // Done once, before the first channel, so the log gets each refusal a single time while each
    // channel's part of the report repeats it. It comes after the lock, as a push that does not go
    // on has no need of it.
    pass.RefuseClientsWithoutBatchFile(AClients);
    try {
        pass.Status(QStringLiteral("Transmitting last set of batches..."));
        AppLog(1, "Transmitting last set of batches", LogType::Info, "");
        // One login per server for the whole push; a failure logs in again for the next client.
        const TBatchUploaders uploaders = BuildUploaders(ASettings, AChannels);
        // The uploaders live inside the try block, so they are gone before the pass and the report
        // their callbacks reach, also when an exception skips Close.
        for (const auto& uploader : uploaders) {
            if (pass.Stopped())
                break;
            PushThrough(*uploader, AClients, pass, report, AStopRequested);
        }
        if (uploaders.empty())
            report << QStringLiteral("Neither \"Use FTP to upload files\" nor \"Use Email to upload files\" is ticked: nothing was sent.");
        // A stop is looked at before the failure count: clients not reached are not counted as
        // failures, so a count of 0 would otherwise pass for a complete push.
        if (pass.Stopped()) {
            AppLog(0, "Push Last was stopped (SIGTERM or SIGINT); batches not yet sent were not sent", LogType::Warning, PushArea);
            pass.Status(QStringLiteral("Transmission stopped."));
            outcome.Fail(QStringLiteral("Push Last was stopped; not every batch was sent.\n\n") + report.join(QLatin1Char('\n')));
        } else if (failures == 0) {
            // This is the only place that sets Ok; the other ways out go through Fail.
            outcome.Ok = true;
            pass.Status(QStringLiteral("Transmission complete."));
            outcome.Inform(QStringLiteral("Transmission complete.\n\n") + report.join(QLatin1Char('\n')));
        } else {
            pass.Status(QStringLiteral("Transmission complete; %1 failed.").arg(failures == 1 ? QStringLiteral("one batch")
                                                                                              : QStringLiteral("%1 batches").arg(failures)));
            outcome.Fail(QStringLiteral("Not every batch was sent.\n\n") + report.join(QLatin1Char('\n')));
        }
    } catch (const std::exception& e) {
        vk::AppLogExc(e, PushArea);
        const QString className = vk::ExceptionClassName(e);
        const QString message = vk::ExceptionMessage(e);
        QString text = QStringLiteral("Last batch transmission failed with exception ") + className + QLatin1Char('\n') + message;
        // A stop can also end a channel's connection with an exception, so it is told here too,
        // ahead of the error text.
        if (pass.Stopped())
            text.prepend(QStringLiteral("Push Last was stopped; not every batch was sent.\n"));
        // A single line is no more than a channel's heading and says nothing about a client. When
        // the second channel fails, the report holds the first one's results, and the user needs
        // those to know what was sent.
        if (report.size() > 1)
            text += QStringLiteral("\n\n") + report.join(QLatin1Char('\n'));
        outcome.Fail(text);
        pass.Status(QStringLiteral("Last batch transmission failed: ") + className + QStringLiteral(": ") + message);
    }
    vk::AppLogExit(1, PushArea);
    return outcome;
}

}  // namespace kestrel
