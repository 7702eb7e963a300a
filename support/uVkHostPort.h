#pragma once
// Server names as the settings hold them: "name", "name:port", and for an IPv6
// address "[address]" or "[address]:port". Every setting that names a server
// is read here, each with its own default port.

#include <QString>

namespace vk {

struct THostPort {
    QString Host;             // the name or address; an IPv6 address without its brackets
    int Port = 0;             // the port named, else the default port
    bool PortNamed = false;   // a valid port followed the host
    bool PortInvalid = false; // a colon followed the host, but no port number 1 to 65535 after it
};

// Reads a port number: decimal digits only, 1 to 65535.
bool ReadPortNumber(const QString& AText, int& APort);

// Splits AText at its last colon into host and port. A bare IPv6 address
// needs its brackets ("[::1]:2121"); without them the last colon is taken as
// the port's. With no colon, or with no port number after the last colon
// (PortInvalid), the port is ADefaultPort and the host is the text before the
// colon.
THostPort ParseHostPort(const QString& AText, int ADefaultPort);

// AHost as it is written in a URL or a "host:port" text: an IPv6 address in brackets.
QString UrlHost(const QString& AHost);

}  // namespace vk
