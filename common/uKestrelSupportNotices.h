#pragma once
// The connector's notices to the support service (its product code and the
// program's build). A notice that cannot be sent is logged and never stops
// the caller.

#include "uVkNotifySupport.h"

#include <QString>

#include <stdexcept>

namespace kestrel {

// The running program's file version, sent with support notices.
extern QString BuildVersion;

// A notifier for the connector's own notices (Alert, Info, ...), which the caller guards.
vk::TSupportNotifier ConnectorNotifier();

void SendSupportException(const std::exception& AError, const QString& AArea);
void SendSupportError(const QString& AMessage, const QString& AArea);
// An Info notice of level 1; AWhat names it in the log line when it cannot be sent.
void SendSupportInfo(const QString& AMessage, const QString& AArea, const QString& AWhat);

}  // namespace kestrel
