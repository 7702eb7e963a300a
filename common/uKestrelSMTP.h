#pragma once
// Batch delivery by e-mail: one message per client ID with the batch file
// attached, through the mail server of the connector settings.

#include <QString>

namespace kestrel {

class TKestrelSMTP {
public:
    // Takes "smtphost", "smtpusername" and "smtppassword" from the settings.
    TKestrelSMTP();

    QString Host;
    QString Username;
    QString Password;

    // Sends the batch file APath to AToAddr. Port 465 with TLS, or with
    // "smtpusetls" port 587 with STARTTLS. A failure is logged and raised.
    void TransmitBatch(const QString& APath, const QString& AClientID, const QString& AToAddr);
    // Each message opens and closes its own connection: nothing to close here.
    void Disconnect() {}
};

}  // namespace kestrel
