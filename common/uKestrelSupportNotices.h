#pragma once
// The connector's notices to the support service (its product code and the
// program's build). A notice that cannot be sent is logged and never stops
// the caller.

#include "uVkNotifySupport.h"

#include <QString>

#include <stdexcept>

namespace kestrel {

struct TConnectorSettings;
class TKestrelDatabase;
class TSessionGuard;

// The running program's build, sent with support notices: the file version
// embedded in the program, else the version this source was built as. Read
// once; it does not change while the program runs.
QString BuildVersion();

// A notifier for the connector's own notices (Alert, Info, ...), which the caller guards.
vk::TSupportNotifier ConnectorNotifier();

// The notices of one program, sent under the installation's identifier of
// the settings as they are when a notice goes (a load may change them).
class TConnectorNotices {
public:
    explicit TConnectorNotices(const TConnectorSettings& ASettings) : FSettings(ASettings) {}

    // The installation's identifier with the support service (SupportClientID).
    QString ClientID() const;

    void SendSupportException(const std::exception& AError, const QString& AArea) const;
    void SendSupportError(const QString& AMessage, const QString& AArea) const;
    // An Info notice of level 1; AWhat names it in the log line when it cannot be sent.
    void SendSupportInfo(const QString& AMessage, const QString& AArea, const QString& AWhat) const;
    // Tells support that the database session could not be opened (a database
    // down for maintenance, ORA-01034, as information; anything else as an exception).
    void ReportSessionFailure(const std::exception& AError) const;

private:
    const TConnectorSettings& FSettings;
};

// GetSession with ADbHostName; a session that cannot be opened is told to
// support, then raised.
void GetSessionTellingSupport(const TConnectorNotices& ANotices, TKestrelDatabase& ADatabase, const QString& ADbHostName);
// Opens the shared database session for a scope (see TSessionGuard); a
// session that cannot be opened is told to support, then raised.
TSessionGuard OpenSessionTellingSupport(const TConnectorNotices& ANotices, TKestrelDatabase& ADatabase, const QString& ADbHostName);

}  // namespace kestrel
