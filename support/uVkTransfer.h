#pragma once
// What the transfers of the programs share. Stopping a transfer in progress: a
// transport asks its abort predicate while it waits for the peer (at least
// about once a second); when the predicate says yes, the transfer ends as a
// failure with TransferAbortedText(). Uploads under a temporary name: the file
// is written as its name + TemporaryUploadSuffix() and renamed when complete.

#include "uVkExcept.h"

#include <QString>

#include <functional>

namespace vk {

// Asked on the transfer's own thread, often: it must be cheap and must not
// start another transfer. An empty predicate never aborts.
using TAbortPredicate = std::function<bool()>;

inline bool IsAbortRequested(const TAbortPredicate& APredicate) { return APredicate && APredicate(); }

inline QString TransferAbortedText() { return QStringLiteral("transfer aborted: stop requested"); }

inline QString TemporaryUploadSuffix() { return QStringLiteral(".part"); }

// A transfer ended because a stop was requested.
class ETransferAborted : public Exception {
public:
    explicit ETransferAborted(const QString& AWhere)
        : Exception(AWhere.isEmpty() ? TransferAbortedText() : AWhere + QStringLiteral(": ") + TransferAbortedText())
    {
    }
};

}  // namespace vk
