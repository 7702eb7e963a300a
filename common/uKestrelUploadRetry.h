#pragma once
// Trying an upload again after a failure that may pass by itself (the server
// was busy or unreachable, the connection broke, a time-out), with growing
// pauses. Off unless the registry layer's product setting "UploadRetries" is
// above 0.

#include "uKestrelUploadFailure.h"
#include "uVkTransfer.h"

#include <QString>

#include <chrono>
#include <exception>
#include <functional>

namespace kestrel {

struct TUploadRetryPolicy {
    int Retries = 0;       // attempts after the first; 0: none
    int PauseSeconds = 5;  // pause before the first retry; each further pause is twice the one before

    // "UploadRetries" (default 0) and "UploadRetryPauseSeconds" (default 5);
    // a value that is not a whole number of at least 0 gives the default.
    static TUploadRetryPolicy FromSettings();
    // The pause before retry ARetry (1 for the first): PauseSeconds * 2^(ARetry-1).
    std::chrono::milliseconds PauseBeforeRetry(int ARetry) const;
};

// Whether another attempt may succeed: a server that could not be reached,
// timed out, broke the connection or said "try later". Never: a refused login,
// a host key or certificate, any other refusal, a local file problem, or a
// stop request.
bool IsTransientFailureKind(TUploadFailureKind AKind);
bool IsTransientCurlFailure(int ACurlCode, int AReplyCode);
bool IsTransientSftpFailure(vk::TSftpFailure AFailure);
bool IsTransientUploadFailure(const std::exception& AError);

// Waits ADuration, asking AAbortRequested every 100 ms; false when it said stop.
bool PauseUnlessAborted(std::chrono::milliseconds ADuration, const vk::TAbortPredicate& AAbortRequested);

using TUploadAttempt = std::function<void()>;  // one try: returns when done, raises when it failed
using TTransientCheck = std::function<bool(const std::exception&)>;
using TRetryPause = std::function<bool(std::chrono::milliseconds)>;  // false: stop waiting, give up

// Runs AAttempt. When it raises a failure that AIsTransient accepts and
// retries remain, logs a warning (level 1, area ALogArea), pauses
// (APolicy.PauseBeforeRetry; APause, by default PauseUnlessAborted with
// AAbortRequested) and runs it again. A stop request (before a retry or during
// the pause), a failure that is not transient or the last retry's failure
// raises the last failure to the caller. Returns the number of attempts made.
int RunWithRetries(const TUploadRetryPolicy& APolicy, const TUploadAttempt& AAttempt, const TTransientCheck& AIsTransient,
                   const vk::TAbortPredicate& AAbortRequested, const TRetryPause& APause = {},
                   const QString& ALogArea = QStringLiteral("UploadRetry"));

}  // namespace kestrel
