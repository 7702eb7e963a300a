#pragma once
// Notices to the maker's support service: one event per call, posted as an
// enciphered envelope over HTTP. A notifier never raises: every failure ends
// in a log line.
//
// The service's host and port are product settings of the registry layer
// ("SupportHost", "SupportPort"); their defaults are the support service's.

#include <QString>

#include <exception>

namespace vk {

// "SupportHost" without a port it may name.
QString SupportHost();
// The port named in "SupportHost" ("name:port"), else "SupportPort", else 21502.
int SupportPort();
// The support FTP server: the product setting "SupportFtpHost" ("name" or
// "name:port", FTP's port 21 unless named), by default the support host.
QString SupportFtpHost();

class TSupportNotifier {
public:
    TSupportNotifier(const QString& AProductID, const QString& AVersion);

    QString URI() const { return FURI; }

    void Log(const QString& AClientID, int ALevel, const QString& AMessage, const QString& ALogType,
             const QString& AArea);
    void Info(const QString& AClientID, int ALevel, const QString& AMessage, const QString& AArea);
    void Warning(const QString& AClientID, int ALevel, const QString& AMessage, const QString& AArea);
    void Alert(const QString& AClientID, int ALevel, const QString& AMessage, const QString& AArea);
    void Error(const QString& AClientID, const QString& AMessage, const QString& AArea);
    void Exc(const QString& AClientID, const std::exception& E, const QString& AArea);

    // Time-outs of the post, in milliseconds.
    static constexpr long ConnectTimeoutMs = 10000;
    static constexpr long ReadTimeoutMs = 2000;

private:
    QString FProductID;
    QString FVersion;
    QString FURI;
};

}  // namespace vk
