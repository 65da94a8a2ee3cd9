#pragma once

#include <QString>

// Resolving a name may ask a name server on the network. Cases that need a name that cannot be
// resolved run in a child process inside a private network namespace that has nothing but its
// own loopback (`unshare -rn`), so no query can leave the machine.
namespace PrivateNetwork {

// Whether this machine allows such a namespace.
bool available();

// Runs this test program again inside the namespace, with the disabled tests matching `filter`;
// true when exactly that one test passed. `output` receives what the child printed.
bool runDisabledTest(const QString& filter, QByteArray& output);

} // namespace PrivateNetwork
