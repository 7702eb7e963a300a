#pragma once
// The batch record writer: one line "UPC,quantity" per inventory item read
// from the query, and with the extended batch one line with every figure.

#include "uVkTextStream.h"

#include <QString>

#include <functional>

namespace kestrel {

class TKestrelDataset;

struct TBatchRecordOptions {
    int PadLength = 0;      // "upcpadlength": UPCs shorter than this get leading zeros
    bool Extended = false;  // "createextendedbatch"
    bool Debug = false;     // record-level diagnostics in the log
    std::function<bool()> Aborted;         // the scan was aborted: stop at the next row
    std::function<bool()> Closing;         // the program is closing: stop at the next row
};

struct TBatchRecordCounts {
    int Processed = 0;  // lines written
    int Skipped = 0;    // items without a usable UPC
    int Zero = 0;       // lines with the quantity 0
    int RowsRead = 0;   // rows of the query read
};

// Writes a line for each row of AInvQry to AStream (and AExtendedStream). A row
// that cannot be read is logged and skipped; a line that cannot be written
// raises EBatchWriteError, and the batch must then not be sent.
void WriteBatchRecords(const TBatchRecordOptions& AOptions, int ASbsNo, const QString& AStorenos, TKestrelDataset& AInvQry,
                       vk::TAnsiTextStream* AStream, vk::TAnsiTextStream* AExtendedStream, TBatchRecordCounts& ACounts);

}  // namespace kestrel
