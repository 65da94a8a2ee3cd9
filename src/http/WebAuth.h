#pragma once

#include <QByteArray>
#include <QString>

// The small decisions of the web server's login and request checks, kept apart from the server
// so they can be tested on their own.
namespace WebAuth {

enum class Scheme { None, Basic, DigestMd5, DigestSha256, Other };

// The scheme (and digest algorithm) of an Authorization header's value.
Scheme schemeOf(const QByteArray& authorization);

// A new request token: 32 random bytes as hex.
QByteArray newToken();
// `given` equals `expected`, compared in a time that does not depend on where they differ.
bool tokenMatches(const QByteArray& expected, const QByteArray& given);

// The number of a query argument such as lines=N or limit=N: `fallback` when absent or not a
// whole number, else clamped to [1, max].
int countArgument(const char* value, int fallback, int max);

} // namespace WebAuth
