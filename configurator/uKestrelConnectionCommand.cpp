#include "uKestrelConnectionCommand.h"

#include "uKestrelConnectionTests.h"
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

// ----- the command line --------------------------------------------------------------------------

namespace {

enum class TCommand { TestFtp, TestEmail, TestSupport, PushLast };

struct TCommandCall {
    TCommand Command;
    QString Value;
};

constexpr std::pair<const char*, TCommand> CommandNames[] = {{"test-ftp", TCommand::TestFtp},
                                                              {"test-email", TCommand::TestEmail},
                                                              {"test-support", TCommand::TestSupport},
                                                              {"push-last", TCommand::PushLast}};

// The commands of ASwitches in their order; false with a reason for one that cannot run.
bool ReadCommands(const vk::TSwitches& ASwitches, QVector<TCommandCall>& ACalls, QString& AReason)
{
    for (const vk::TGivenSwitch& given : ASwitches.InOrder()) {
        for (const auto& [name, command] : CommandNames) {
            if (given.Name != QLatin1String(name))
                continue;
            if (command == TCommand::TestEmail && given.Value.trimmed().isEmpty()) {
                AReason = QStringLiteral("-test-email needs the address to send to: -test-email=ADDRESS");
                return false;
            }
            ACalls.push_back({command, given.Value.trimmed()});
        }
    }
    return true;
}

int Print(QTextStream& AOut, const TActionOutcome& AOutcome, const QString& APrefix = {})
{
    for (const TActionOutcome::TBox& box : AOutcome.Boxes)
        AOut << APrefix << box.Text << '\n';
    return AOutcome.Ok ? 0 : 1;
}

}  // namespace

bool HasConnectionTestCommand(const vk::TSwitches& ASwitches)
{
    return ASwitches.CountGiven({"test-ftp", "test-email", "test-support", "push-last"}) > 0;
}

int RunConnectionTestCommand(TConfigStore& AStore, const vk::TSwitches& ASwitches, QTextStream& AOut, QTextStream& AErr)
{
    QVector<TCommandCall> calls;
    QString reason;
    if (!ReadCommands(ASwitches, calls, reason)) {
        AErr << reason << '\n';
        return 2;
    }
    if (!AStore.LoadConfig()) {
        AErr << "The configuration could not be read (see the log); nothing was tested.\n";
        return 1;
    }
    const TConnectorSettings& settings = AStore.Settings();
    int code = 0;
    for (const TCommandCall& call : calls) {
        int result = 0;
        switch (call.Command) {
        case TCommand::TestFtp: {
            TKestrelEndPoint endPoint = settings.UseSftp ? SftpEndPoint(settings) : FtpEndPoint(settings);
            endPoint.Directory = settings.FtpDirectory.trimmed();
            result = Print(AOut, TestKestrelFTP(endPoint, settings.UseSftp));
            break;
        }
        case TCommand::TestEmail:
            result = Print(AOut, TestKestrelEmail(SmtpEndPoint(settings), call.Value));
            break;
        case TCommand::TestSupport: {
            result = Print(AOut,
                           TestSupportFTP(settings.NrvFtpUserName, settings.NrvFtpPassword,
                                          settings.FtpDirectory.trimmed()),
                           QStringLiteral("Support FTP: "));
            try {
                const QString answer = TestSupportServices();  // before the label: a failure prints its own
                AOut << "NRV services: " << answer << '\n';
            } catch (const std::exception& e) {
                vk::AppLogExc(e, "btnTestNRVServicesClick");
                AOut << "NRV services: Failed: " << vk::ExceptionMessage(e) << '\n';
                result = 1;
            }
            break;
        }
        case TCommand::PushLast: {
            const TPushChannels channels{settings.UseFtpToUploadFiles, settings.UseSftp,
                                         settings.UseEmailToUploadFiles};
            // SIGTERM and SIGINT end the transfer under way, as in the service,
            // instead of the process with a file cut short on the server.
            vk::platform::TStopRequestWatcher stopWatcher;
            result = Print(AOut, PushLastBatches(settings, PushClientsFromSettings(settings), channels, {}, &vk::platform::StopSignalReceived));
            break;
        }
        }
        AOut.flush();
        code = std::max(code, result);
        if (vk::platform::StopSignalReceived())
            break;  // nothing more after a stop
    }
    return code;
}

}  // namespace kestrel
