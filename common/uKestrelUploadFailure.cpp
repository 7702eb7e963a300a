#include "uKestrelUploadFailure.h"

#include <curl/curl.h>

namespace kestrel {

EUploadFailure::EUploadFailure(const QString& AMessage, TUploadFailureKind AKind, QString AHost, int APort, TUploadStage AStage)
    : vk::Exception(AMessage), FKind(AKind), FHost(std::move(AHost)), FPort(APort), FStage(AStage)
{
}

TUploadFailureKind UploadFailureKind(const std::exception& AError)
{
    const auto* failure = dynamic_cast<const EUploadFailure*>(&AError);
    return failure ? failure->Kind() : TUploadFailureKind::Other;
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

}  // namespace kestrel
