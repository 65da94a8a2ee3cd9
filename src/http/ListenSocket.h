#pragma once

#include <QString>

// The web server's listening socket, made by the program rather than by libmicrohttpd so that
// an address that is not one or a port in use is reported with its reason.
namespace ListenSocket {

// A socket listening on the IPv4 or IPv6 `address` and `port` (0: any free one). Throws Failure.
int open(const QString& address, int port);
// The port the socket is bound to; 0 when it cannot be told.
quint16 port(int fd);

} // namespace ListenSocket
