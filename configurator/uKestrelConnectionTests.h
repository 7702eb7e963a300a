#pragma once
// The configurator's connection tests and the batch push: "Test FTP" (FTP or
// SFTP), "Test Email", the support FTP "Test connection", "Test connection to
// NRV services" and "Push Last". The window's buttons and the command line
// (-test-ftp, -test-email=ADDRESS, -test-support, -push-last) run the same
// functions; the buttons take the values on screen, the command line the
// saved settings.

#include "uKestrelEndPoint.h"
#include "uKestrelRunLock.h"
#include "uKestrelUploaders.h"
#include "uVkSwitches.h"
#include "uVkTransfer.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

#include <functional>

namespace kestrel {

class TConfigStore;
struct TConnectorSettings;

// What an action has to tell the operator: its boxes in order, and whether it
// succeeded.
struct TActionOutcome {
    struct TBox {
        bool Error = false;
        QString Text;
    };
    bool Ok = false;
    QList<TBox> Boxes;

    void Inform(const QString& AText) { Boxes.push_back({false, WithLineFeeds(AText)}); }
    void Fail(const QString& AText)
    {
        Ok = false;
        Boxes.push_back({true, WithLineFeeds(AText)});
    }
    // Error reports separate their lines with a bare CR, which a terminal
    // shows as one line written over and over: every line ends with LF here.
    static QString WithLineFeeds(QString AText)
    {
        return AText.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    QStringList Texts() const;
};

// The placeholder address the e-mail test offers.
inline constexpr const char* TestEmailPlaceholder = "test@example.com";

// Logs in to the Kestrel FTP server of AEndPoint ("Success", "Failed: " +
// the reason). With ASftp: connects by SFTP, opens AEndPoint.Directory when
// one is set and puts a temporary test file as "test.txt" where the service
// puts its batches (the login directory).
TActionOutcome TestKestrelFTP(const TKestrelEndPoint& AEndPoint, bool ASftp);
// Sends a test mail with a temporary file "test-<time>.txt" to AToAddr
// through the mail server of AEndPoint, logging the mail's parameters.
TActionOutcome TestKestrelEmail(const TKestrelEndPoint& AEndPoint, const QString& AToAddr);
// Logs in to the support FTP server (vk::SupportFtpHost) and changes to
// ADirectory when one is given.
TActionOutcome TestSupportFTP(const QString& AUsername, const QString& APassword, const QString& ADirectory);
// Asks the support service "/areyouthere" and returns the status line of its
// answer and the time taken: "HTTP/1.1 200 OK  (00.012 secs)". A failure or
// an answer other than 2xx raises.
QString TestSupportServices();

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

// True when the switches hold one of the commands above.
bool HasConnectionTestCommand(const vk::TSwitches& ASwitches);
// Runs the commands of ASwitches with the saved settings, printing each outcome
// on AOut; returns 0 when all succeeded, 1 when one failed, 2 for a switch
// that cannot be run (nothing is run then).
int RunConnectionTestCommand(TConfigStore& AStore, const vk::TSwitches& ASwitches, QTextStream& AOut, QTextStream& AErr);

}  // namespace kestrel
