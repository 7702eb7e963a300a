#pragma once
// What -runonce prints when its run ends: the outcome, the clients with the
// lines of their batches, the uploads by channel and the run's closing line
// of the log (for standard output); and, for standard error, why the run did
// not complete and the warnings that changed what it did. The log stays as
// it is: these lines repeat what the run's journal record and the logic hold.

#include "uKestrelRunJournal.h"

#include <QString>
#include <QStringList>

namespace kestrel {

struct TRunOnceSummary {
    QStringList Out;  // for standard output
    QStringList Err;  // for standard error; empty when the run completed without a warning
};

// ARun: the run's record (outcome, clients, channels); AClosingLine: the last
// line the run logged; AFailureReason: why it did not complete (empty when
// it did); AWarnings: the run's warnings worth the terminal.
TRunOnceSummary RunOnceSummary(const TRunRecord& ARun, const QString& AClosingLine, const QString& AFailureReason,
                               const QStringList& AWarnings);

}  // namespace kestrel
