#pragma once
// Batch delivery by e-mail: one message per client ID with the batch file
// attached, through the mail server of its end-point.

#include "uVkNet.h"
#include "uVkTransfer.h"
#include "uKestrelEndPoint.h"

#include <QString>

#include <functional>

namespace kestrel {

class TKestrelSMTP {
public:
    // Server ("name" or "name:port"), account, TLS mode, sender and
    // DebugSmtp from AEndPoint.
    explicit TKestrelSMTP(const TKestrelEndPoint& AEndPoint);

    QString Host;
    int Port = 0;  // the port named with the server; 0 when none was named
    QString Username;
    QString Password;
    // Asked about once a second while the message is sent; true ends the
    // sending with vk::ETransferAborted ("... transfer aborted: stop requested").
    vk::TAbortPredicate AbortRequested;
    // Follows each sending (vk::TMailOptions::OnStatus): the connection, the
    // server's replies and the disconnection.
    std::function<void(const QString&)> OnStatus;
    // Where the mail's parameter lines go when the end-point has DebugSmtp
    // (Test Email: the program's logger); none by default, as in the service.
    vk::TVkLogger* ParameterLogger = nullptr;

    // Sends the batch file APath to AToAddr. Port 465 with TLS, or with
    // StartTls port 587 with STARTTLS; a port named with the server is used
    // instead (TLS from the first byte on 465, STARTTLS on any other). A
    // failure is logged and raised.
    void TransmitBatch(const QString& APath, const QString& AClientID, const QString& AToAddr);
    // Each message opens and closes its own connection: nothing to close here.
    void Disconnect() {}
    const TKestrelEndPoint& EndPoint() const { return FEndPoint; }
    // The server and the port a message goes to, "name:port".
    QString HostAndPort() const;

private:
    vk::TMailOptions MailOptions() const;

    TKestrelEndPoint FEndPoint;
};

}  // namespace kestrel
