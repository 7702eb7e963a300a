#pragma once
// The configurator's connection tests: "Test FTP" (FTP or SFTP), "Test
// Email", the support FTP "Test connection" and "Test connection to NRV
// services", and what an action tells the operator. The window's buttons and
// the command line (uKestrelConnectionCommand) run the same functions; the
// buttons take the values on screen, the command line the saved settings.

#include "uKestrelEndPoint.h"
#include "uVkTransfer.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>


namespace kestrel {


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

}  // namespace kestrel
