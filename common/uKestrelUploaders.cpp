#include "uKestrelUploaders.h"

#include "uKestrelConnectorSettings.h"
#include "uKestrelEndPoint.h"

namespace kestrel {

TUploadChannels TUploadChannels::FromSettings(const TConnectorSettings& ASettings)
{
    return {ASettings.UseFtpToUploadFiles, ASettings.UseSftp, ASettings.UseEmailToUploadFiles};
}

TBatchUploaders BuildUploaders(const TConnectorSettings& ASettings, const TUploadChannels& AChannels)
{
    TBatchUploaders uploaders;
    if (AChannels.Ftp && AChannels.Sftp)
        uploaders.push_back(std::make_unique<TSftpBatchUploader>(SftpEndPoint(ASettings)));
    else if (AChannels.Ftp)
        uploaders.push_back(std::make_unique<TFtpBatchUploader>(FtpEndPoint(ASettings)));
    if (AChannels.Email)
        uploaders.push_back(std::make_unique<TMailBatchUploader>(SmtpEndPoint(ASettings)));
    return uploaders;
}

}  // namespace kestrel
