#include "uKestrelConnectionTests.h"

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

QStringList TActionOutcome::Texts() const
{
    QStringList texts;
    for (const TBox& box : Boxes)
        texts << box.Text;
    return texts;
}

namespace {

const QString Success = QStringLiteral("Success");
const QString NotConnected = QStringLiteral("Failed -- no error");

QString FailedText(const std::exception& AError) { return QStringLiteral("Failed: ") + vk::ExceptionMessage(AError); }

// The SFTP test: where the service puts its batches (it opens the directory
// when one is set, and puts into the login directory).
TActionOutcome TestKestrelSFTP(const TKestrelEndPoint& AEndPoint)
{
    TActionOutcome outcome;
    TKestrelSFTP sftp(AEndPoint);
    if (!sftp.Connect()) {
        outcome.Fail(QStringLiteral("Connection failed -- check host name and credentials"));
        outcome.Fail(sftp.LastErrorMessage());
        return outcome;
    }
    if (!sftp.Connected()) {
        outcome.Fail(QStringLiteral("Connect succeeded but then dropped"));
        outcome.Fail(sftp.LastErrorMessage());
        return outcome;
    }
    const auto disconnect = qScopeGuard([&sftp] {
        try {
            sftp.Disconnect();
        } catch (const std::exception& e) {
            vk::LogSwallowed("btnTestKestrelFTPClick", "disconnecting from the SFTP server", e);
        }
    });
    if (!AEndPoint.Directory.isEmpty() && !sftp.ChangeDir(AEndPoint.Directory)) {
        outcome.Fail(QStringLiteral("Unable to open the directory \"%1\" on the SFTP server: %2")
                         .arg(AEndPoint.Directory, sftp.LastErrorMessage()));
        return outcome;
    }
    QTemporaryFile local(QDir::temp().filePath(QStringLiteral("kestrel-test-XXXXXX.txt")));
    if (!local.open() || local.write("This is a test file\r\n") < 0 || !local.flush()) {
        outcome.Fail(QStringLiteral("Unable to write the test file: ") + local.errorString());
        return outcome;
    }
    if (!sftp.Put(local.fileName(), QStringLiteral("test.txt"))) {
        outcome.Fail(QStringLiteral("Put failed"));
        outcome.Fail(sftp.LastErrorMessage());
        return outcome;
    }
    outcome.Ok = true;
    outcome.Inform(Success);
    return outcome;
}

}  // namespace

TActionOutcome TestKestrelFTP(const TKestrelEndPoint& AEndPoint, bool ASftp)
{
    TActionOutcome outcome;
    try {
        if (ASftp)
            return TestKestrelSFTP(AEndPoint);
        TKestrelFTP ftp(AEndPoint);
        ftp.Connect();
        if (!ftp.Connected()) {
            outcome.Fail(NotConnected);
            return outcome;
        }
        // The directory of the box must exist: a change that fails raises.
        if (!AEndPoint.Directory.isEmpty())
            ftp.ChangeDir(AEndPoint.Directory);
        ftp.Disconnect();
        outcome.Ok = true;
        outcome.Inform(Success);
    } catch (const std::exception& e) {
        vk::AppLogExc(e, "btnTestKestrelFTPClick");
        outcome.Fail(FailedText(e));
    }
    return outcome;
}

TActionOutcome TestKestrelEmail(const TKestrelEndPoint& AEndPoint, const QString& AToAddr)
{
    TActionOutcome outcome;
    try {
        if (AEndPoint.HostText.trimmed().isEmpty())
            throw vk::Exception(QStringLiteral("no mail server is set"));
        if (AToAddr.trimmed().isEmpty())
            throw vk::Exception(QStringLiteral("no address to send to"));
        QTemporaryDir dir;
        if (!dir.isValid())
            throw vk::Exception(QStringLiteral("Unable to create a directory for the test file: ") + dir.errorString());
        const QString path =
            dir.filePath(QStringLiteral("test-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")) +
                         QStringLiteral(".txt"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("This is a test\r\n") < 0 || !file.flush())
            throw vk::Exception(QStringLiteral("Unable to write the test file %1: %2").arg(path, file.errorString()));
        file.close();
        // The mail's parameters go to the log (the password masked) for this
        // test only.
        TKestrelEndPoint endPoint = AEndPoint;
        endPoint.DebugSmtp = true;
        TKestrelSMTP smtp(endPoint);
        smtp.ParameterLogger = vk::AppLogger();
        smtp.TransmitBatch(path, QStringLiteral("99999"), AToAddr.trimmed());
        outcome.Ok = true;
        outcome.Inform(Success);
    } catch (const std::exception& e) {
        vk::AppLogExc(e, "btnTestKestrelEmailClick");
        outcome.Fail(FailedText(e));
    }
    return outcome;
}

TActionOutcome TestSupportFTP(const QString& AUsername, const QString& APassword, const QString& ADirectory)
{
    TActionOutcome outcome;
    try {
        TKestrelEndPoint endPoint;
        const vk::THostPort server = vk::SupportFtpHost();
        endPoint.HostText = vk::UrlHost(server.Host) + QLatin1Char(':') + QString::number(server.Port);
        // Trimmed as a save stores them, so the test tries what the service will use.
        endPoint.Username = AUsername.trimmed();
        endPoint.Password = APassword.trimmed();
        TKestrelFTP ftp(endPoint);
        ftp.Connect();
        if (!ftp.Connected()) {
            outcome.Fail(NotConnected);
            return outcome;
        }
        if (!ADirectory.isEmpty())
            ftp.ChangeDir(ADirectory);
        QThread::msleep(125);
        ftp.Disconnect();
        outcome.Ok = true;
        outcome.Inform(Success);
    } catch (const std::exception& e) {
        vk::AppLogExc(e, "btnTestNRVFTPClick");
        outcome.Fail(FailedText(e));
    }
    return outcome;
}

QString TestSupportServices()
{
    QElapsedTimer timer;
    timer.start();
    const QString url =
        QStringLiteral("http://%1:%2/areyouthere").arg(vk::UrlHost(vk::SupportHost())).arg(vk::SupportPort());
    const vk::THttpAnswer answer =
        vk::HttpGet(url, vk::TSupportNotifier::ConnectTimeoutMs, vk::TSupportNotifier::ConnectTimeoutMs + 4 * vk::TSupportNotifier::ReadTimeoutMs);
    const QString status = answer.StatusLine.isEmpty() ? QString::number(answer.StatusCode) : answer.StatusLine;
    if (answer.StatusCode < 200 || answer.StatusCode > 299)
        throw vk::Exception(QStringLiteral("%1 answered \"%2\"").arg(url, status));
    const qint64 ms = timer.elapsed();
    return status + QStringLiteral("  (%1.%2 secs)").arg(ms / 1000, 2, 10, QLatin1Char('0')).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

}  // namespace kestrel
