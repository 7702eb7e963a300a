#include "uVkHostPort.h"

namespace vk {

bool ReadPortNumber(const QString& AText, int& APort)
{
    if (AText.isEmpty() || AText.size() > 5)
        return false;
    int port = 0;
    for (const QChar c : AText) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        port = port * 10 + (c.unicode() - '0');
    }
    if (port < 1 || port > 65535)
        return false;
    APort = port;
    return true;
}

THostPort ParseHostPort(const QString& AText, int ADefaultPort)
{
    THostPort out;
    out.Port = ADefaultPort;
    qsizetype colon = -1;
    bool bracketed = false;
    if (AText.startsWith(QLatin1Char('['))) {
        // "[address]" or "[address]:port"
        const qsizetype close = AText.indexOf(QLatin1Char(']'));
        if (close > 0 && (close + 1 == AText.size() || AText.at(close + 1) == QLatin1Char(':'))) {
            bracketed = true;
            out.Host = AText.mid(1, close - 1);
            colon = close + 1 < AText.size() ? close + 1 : -1;
        }
    }
    if (!bracketed) {
        colon = AText.lastIndexOf(QLatin1Char(':'));
        out.Host = colon < 0 ? AText : AText.left(colon);
    }
    if (colon < 0)
        return out;
    int port = 0;
    if (ReadPortNumber(AText.mid(colon + 1), port)) {
        out.Port = port;
        out.PortNamed = true;
    } else {
        out.PortInvalid = true;
    }
    return out;
}

QString UrlHost(const QString& AHost)
{
    const bool bare = AHost.contains(QLatin1Char(':')) && !AHost.startsWith(QLatin1Char('['));
    return bare ? QLatin1Char('[') + AHost + QLatin1Char(']') : AHost;
}

}  // namespace vk
