/*
 * Probes for `unshare -rn` by running `true` under it, and re-executes the current test binary in
 * such a namespace, judging that child by its exit state and its gtest summary.
 */
#include "PrivateNetwork.h"

#include <QCoreApplication>
#include <QProcess>

namespace PrivateNetwork {

bool available() {
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")});
    return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

bool runDisabledTest(const QString& filter, QByteArray& output) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The loopback of a new network namespace starts down. The argument after the script is its
    // $0, here the test binary.
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-rn"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                 QStringLiteral(R"(ip link set lo up && exec "$0" --gtest_also_run_disabled_tests )"
                                R"(--gtest_filter=)") +
                     filter,
                 QCoreApplication::applicationFilePath()});
    const bool ended = child.waitForFinished(180000);
    output = child.readAll();
    // A gtest filter that matches nothing still exits with 0, so the summary must count one test
    // too.
    return ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
           output.contains("[  PASSED  ] 1 test");
}

} // namespace PrivateNetwork
