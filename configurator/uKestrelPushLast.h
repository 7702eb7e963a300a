#pragma once
// "Push Last": each client's newest archived batch sent again by the chosen
// channels, from the window's button or -push-last.

#include "uKestrelConnectionTests.h"
#include "uKestrelRunLock.h"
#include "uKestrelUploaders.h"
#include "uVkTransfer.h"

#include <QString>
#include <QVector>

#include <functional>
#include <utility>

namespace kestrel {

struct TConnectorSettings;

// One client of the push: the ID and the e-mail address of its first row.
struct TPushClient {
    QString ClientID;
    QString Email;
};
// The clients of ARows (client ID, e-mail address pairs, each trimmed) in
// order: rows without an ID are left out, and a client of several stores is
// sent once, with the address of its first row.
QVector<TPushClient> PushClients(const QVector<std::pair<QString, QString>>& ARows);
// The clients of the list of client IDs of ASettings.
QVector<TPushClient> PushClientsFromSettings(const TConnectorSettings& ASettings);

// The channels of a push: "Use FTP to upload files", "SFTP", "Use Email to upload files".
using TPushChannels = TUploadChannels;

// Sends each client's newest archived batch again, under its batch name, by
// the channels chosen, with the end-points of ASettings. Each
// client's outcome is reported; one that fails does not stop the others. A
// failure that may pass is tried again as the service tries it (the product
// setting "UploadRetries"). AStatus is told the status line (from the thread the push works on).
// AStopRequested (SIGTERM, SIGINT on the command line, the window closing)
// ends the transfer under way and sends nothing more; the outcome then fails
// and says so. Client IDs that share a batch file (or give none) are refused
// as a run refuses them. The push holds the program directory's run lock,
// waiting up to ALockWaitMs for a run under way; when the run outlasts the
// wait, nothing is sent and the outcome fails.
TActionOutcome PushLastBatches(const TConnectorSettings& ASettings, const QVector<TPushClient>& AClients, const TPushChannels& AChannels,
                               const std::function<void(const QString&)>& AStatus, const vk::TAbortPredicate& AStopRequested = {},
                               int ALockWaitMs = RunLockWaitPushLastSeconds * 1000);

}  // namespace kestrel
