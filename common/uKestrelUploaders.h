#pragma once
// The uploaders a run or a push sends each batch through, built in one place
// from the settings: a new channel is a new TBatchUploader and one line here.

#include "uKestrelBatchUploader.h"

#include <memory>
#include <vector>

namespace kestrel {

struct TConnectorSettings;

// The channels chosen ("Use FTP to upload files", "SFTP", "Use Email to upload files").
struct TUploadChannels {
    bool Ftp = false;    // by file transfer: FTP, or SFTP with Sftp
    bool Sftp = false;
    bool Email = false;

    // "useftptouploadfiles", "usesftp" and "useemailtouploadfiles".
    static TUploadChannels FromSettings(const TConnectorSettings& ASettings);
};

using TBatchUploaders = std::vector<std::unique_ptr<TBatchUploader>>;

// One uploader per channel chosen in AChannels, in the order a batch goes
// out (file transfer first, then e-mail), with the end-points of ASettings.
TBatchUploaders BuildUploaders(const TConnectorSettings& ASettings, const TUploadChannels& AChannels);

}  // namespace kestrel
