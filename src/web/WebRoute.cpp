#include "WebRoute.h"

bool WebRoute::takes(const QByteArray& method) const {
    if (methods == Methods::Post)
        return method == "POST";
    return method == "GET" || method == "HEAD";
}

QByteArray WebRoute::allow() const {
    return methods == Methods::Post ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET, HEAD");
}

bool WebRoute::matches(const WebRequest& request) const {
    if (prefix ? !request.path.startsWith(path) : request.path != path)
        return false;
    if (argument.isEmpty())
        return true;
    const char* value = request.argument(argument.constData());
    return argumentValue.isEmpty() ? value == nullptr : value && argumentValue == value;
}

bool WebRoute::sameAddress(const WebRoute& other) const {
    return path == other.path && prefix == other.prefix && argument == other.argument &&
           argumentValue == other.argumentValue;
}
