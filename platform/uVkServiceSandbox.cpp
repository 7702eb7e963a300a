#include "uVkServiceSandbox.h"

namespace vk::platform {

QString ServiceSandboxDirectives()
{
    return QStringLiteral(
        "NoNewPrivileges=yes\n"
        "CapabilityBoundingSet=\n"
        "AmbientCapabilities=\n"
        "ProtectSystem=strict\n"
        "PrivateTmp=yes\n"
        "PrivateDevices=yes\n"
        "PrivateUsers=yes\n"
        "PrivateMounts=yes\n"
        "ProtectKernelTunables=yes\n"
        "ProtectKernelModules=yes\n"
        "ProtectKernelLogs=yes\n"
        "ProtectControlGroups=yes\n"
        "ProtectClock=yes\n"
        "ProtectHostname=yes\n"
        "ProtectProc=invisible\n"
        "ProcSubset=pid\n"
        "RestrictNamespaces=yes\n"
        "RestrictRealtime=yes\n"
        "RestrictSUIDSGID=yes\n"
        "LockPersonality=yes\n"
        "MemoryDenyWriteExecute=yes\n"
        "RemoveIPC=yes\n"
        "SystemCallArchitectures=native\n"
        "SystemCallFilter=@system-service\n"
        "SystemCallFilter=~@privileged @resources\n"
        "SystemCallErrorNumber=EPERM\n"
        "# Uploads (FTP, SFTP, e-mail), support notices and an Oracle server on\n"
        "# another machine need the network: no PrivateNetwork=, and no\n"
        "# IPAddressDeny= because the servers are whatever the configuration names.\n"
        "# AF_UNIX carries the notices to systemd ($NOTIFY_SOCKET) and name look-ups.\n"
        "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n"
        "# The administrators (the group) edit what the service writes, so new\n"
        "# files are group-writable: UMask=0007, not 0077.\n"
        "UMask=0007\n"
        "# No RootDirectory=/RootImage=: the service uses the system's own Qt,\n"
        "# ODBC drivers and Oracle client, which an image would have to copy.\n");
}

}  // namespace vk::platform
