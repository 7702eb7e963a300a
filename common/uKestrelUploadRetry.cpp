#include "uKestrelUploadRetry.h"

#include "uVkRegistry.h"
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
