#include "uKestrelUploadRetry.h"

#include "uVkRegistry.h"
#include "uKestrelFTP.h"
#include "uVkLogging.h"
#include "uVkNet.h"

#include <curl/curl.h>

#include <algorithm>
#include <thread>

namespace kestrel {

namespace {

int WholeNumberSetting(const char* AName, int ADefault)
{
    bool ok = false;
    const int value = vk::platform::ProductSetting(QLatin1String(AName), QString()).trimmed().toInt(&ok);
    return ok && value >= 0 ? value : ADefault;
}

}  // namespace

TUploadRetryPolicy TUploadRetryPolicy::FromSettings()
{
    TUploadRetryPolicy policy;
    policy.Retries = WholeNumberSetting("UploadRetries", policy.Retries);
    policy.PauseSeconds = WholeNumberSetting("UploadRetryPauseSeconds", policy.PauseSeconds);
    return policy;
}

std::chrono::milliseconds TUploadRetryPolicy::PauseBeforeRetry(int ARetry) const
{
    const int doublings = std::clamp(ARetry - 1, 0, 20);
    return std::chrono::milliseconds(qint64(PauseSeconds) * 1000 * (qint64(1) << doublings));
}

EKestrelSFTPError::EKestrelSFTPError(const vk::TSFTP& AClient)
    : vk::Exception(AClient.LastErrorMessage()), FFailure(AClient.LastFailure()), FStatus(AClient.LastStatus())
{
}

TUploadFailureKind CurlFailureKind(int ACurlCode, int AReplyCode)
{
    using K = TUploadFailureKind;
    if (AReplyCode >= 400 && AReplyCode < 500)
        return K::Busy;  // 421 busy or closing, 450/451/452 try later
    if (AReplyCode == 530 || AReplyCode == 535)
        return K::LoginRefused;
    if (AReplyCode != 0)
        return K::Refused;  // any other reply the server gave as an error
    switch (ACurlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_FTP_CANT_GET_HOST:
        return K::Unreachable;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return K::TimedOut;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
        return K::ConnectionLost;
    case CURLE_LOGIN_DENIED:
        return K::LoginRefused;
    case CURLE_PEER_FAILED_VERIFICATION:
        return K::Certificate;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_UPLOAD_FAILED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_QUOTE_ERROR:
        return K::Refused;
    case CURLE_READ_ERROR:
    case CURLE_FILE_COULDNT_READ_FILE:
        return K::LocalFile;
    case CURLE_ABORTED_BY_CALLBACK:
        return K::Stopped;
    default:
        return K::Other;
    }
}

TUploadFailureKind SftpFailureKind(vk::TSftpFailure AFailure)
{
    using K = TUploadFailureKind;
    switch (AFailure) {
    case vk::TSftpFailure::Connect:
        return K::Unreachable;
    case vk::TSftpFailure::ConnectionLost:
        return K::ConnectionLost;
    case vk::TSftpFailure::HostKey:
        return K::HostKey;
    case vk::TSftpFailure::Authentication:
        return K::LoginRefused;
    case vk::TSftpFailure::Aborted:
        return K::Stopped;
    case vk::TSftpFailure::Refused:
        return K::Refused;
    case vk::TSftpFailure::Local:
        return K::LocalFile;
    case vk::TSftpFailure::None:
        break;
    }
    return K::Other;
}

TUploadFailureKind UploadFailureKind(const std::exception& AError)
{
    if (const auto* ftp = dynamic_cast<const EKestrelFTPError*>(&AError))
        return ftp->Aborted() ? TUploadFailureKind::Stopped : CurlFailureKind(ftp->CurlCode(), ftp->ReplyCode());
    if (const auto* sftp = dynamic_cast<const EKestrelSFTPError*>(&AError))
        return SftpFailureKind(sftp->Failure());
    if (const auto* reply = dynamic_cast<const vk::ESmtpReplyError*>(&AError))
        return CurlFailureKind(0, reply->ReplyCode());
    if (const auto* unreachable = dynamic_cast<const vk::EMailConnectError*>(&AError))
        return CurlFailureKind(unreachable->CurlCode(), 0);
    return TUploadFailureKind::Other;
}

QString UploadFailureKindName(TUploadFailureKind AKind)
{
    switch (AKind) {
        case TUploadFailureKind::Unreachable:
            return QStringLiteral("unreachable");
        case TUploadFailureKind::TimedOut:
            return QStringLiteral("timed out");
        case TUploadFailureKind::ConnectionLost:
            return QStringLiteral("connection lost");
        case TUploadFailureKind::Busy:
            return QStringLiteral("busy");
        case TUploadFailureKind::LoginRefused:
            return QStringLiteral("login refused");
        case TUploadFailureKind::HostKey:
            return QStringLiteral("host key");
        case TUploadFailureKind::Certificate:
            return QStringLiteral("certificate");
        case TUploadFailureKind::Refused:
            return QStringLiteral("refused");
        case TUploadFailureKind::Stopped:
            return QStringLiteral("stopped");
        case TUploadFailureKind::LocalFile:
            return QStringLiteral("local file");
        case TUploadFailureKind::Other:
            break;
    }
    return QStringLiteral("other");
}

bool IsTransientFailureKind(TUploadFailureKind AKind)
{
    return AKind == TUploadFailureKind::Unreachable || AKind == TUploadFailureKind::TimedOut ||
           AKind == TUploadFailureKind::ConnectionLost || AKind == TUploadFailureKind::Busy;
}

bool IsTransientCurlFailure(int ACurlCode, int AReplyCode) { return IsTransientFailureKind(CurlFailureKind(ACurlCode, AReplyCode)); }

bool IsTransientSftpFailure(vk::TSftpFailure AFailure) { return IsTransientFailureKind(SftpFailureKind(AFailure)); }

bool IsTransientUploadFailure(const std::exception& AError) { return IsTransientFailureKind(UploadFailureKind(AError)); }

bool PauseUnlessAborted(std::chrono::milliseconds ADuration, const vk::TAbortPredicate& AAbortRequested)
{
    const auto end = std::chrono::steady_clock::now() + ADuration;
    for (;;) {
        if (vk::IsAbortRequested(AAbortRequested))
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(100)));
    }
}

int RunWithRetries(const TUploadRetryPolicy& APolicy, const TUploadAttempt& AAttempt, const TTransientCheck& AIsTransient,
                   const vk::TAbortPredicate& AAbortRequested, const TRetryPause& APause, const QString& ALogArea)
{
    for (int attempt = 1;; ++attempt) {
        try {
            AAttempt();
            return attempt;
        } catch (const std::exception& e) {
            const int retry = attempt;
            if (retry > APolicy.Retries || !AIsTransient(e) || vk::IsAbortRequested(AAbortRequested))
                throw;
            const std::chrono::milliseconds pause = APolicy.PauseBeforeRetry(retry);
            vk::AppLog(1,
                       QStringLiteral("Upload attempt %1 of %2 failed: %3; trying again in %4 s")
                           .arg(attempt)
                           .arg(APolicy.Retries + 1)
                           .arg(vk::ExceptionMessage(e))
                           .arg(pause.count() / 1000.0),
                       vk::LogType::Warning, ALogArea);
            const bool goOn = APause ? APause(pause) : PauseUnlessAborted(pause, AAbortRequested);
            if (!goOn)
                throw;
        }
    }
}

}  // namespace kestrel
