#include "ListenSocket.h"

#include "support/Failure.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int ListenSocket::open(const QString& addressText, int port) {
    const QString where =
        QStringLiteral("HTTP server cannot listen on %1 port %2: ").arg(addressText).arg(port);
    const QByteArray address = addressText.toLatin1();
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const bool isV4 = inet_pton(AF_INET, address.constData(), &v4.sin_addr) == 1;
    const bool isV6 = !isV4 && inet_pton(AF_INET6, address.constData(), &v6.sin6_addr) == 1;
    if (!isV4 && !isV6)
        throw Failure(where + QStringLiteral("not an IP address"));
    const int fd = ::socket(isV6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw Failure(where + QString::fromLocal8Bit(std::strerror(errno)));
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int result = 0;
    if (isV6) {
        const int off = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        result = ::bind(fd, reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
    } else {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
        result = ::bind(fd, reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
    }
    if (result != 0 || ::listen(fd, 64) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        throw Failure(where + reason);
    }
    return fd;
}

quint16 ListenSocket::port(int fd) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    if (sa.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&sa)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&sa)->sin_port);
}
