#include "shell/Application.h"
#include "shell/TerminationSignals.h"

#include <QApplication>
#include <QStringList>
#include <cstdio>

namespace {

// Without a display the program still runs its job: it falls back to the offscreen platform.
void chooseDisplayPlatform() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
        qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return;
    std::fputs("lumivo: no display found (DISPLAY and WAYLAND_DISPLAY are unset); "
               "running without a window on the offscreen platform\n",
               stderr);
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The arguments as one line, the way the command line reads them: quotes carry no meaning,
// so an argument holding blanks becomes several.
QString rawCommandLine(int argc, char** argv) {
    QStringList parts;
    for (int i = 1; i < argc; ++i)
        parts.append(QString::fromLocal8Bit(argv[i]));
    return parts.join(u' ');
}

} // namespace

int main(int argc, char** argv) {
    chooseDisplayPlatform();
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumivo"));
    QApplication::setQuitOnLastWindowClosed(false);

    SystemClock clock;
    Application lumivo(ProgramIdentity::ofRunningProgram(QCoreApplication::applicationFilePath()),
                       clock);
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &lumivo,
                     &Application::exitProgram);
    QObject::connect(&lumivo, &Application::exited, &qtApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    if (const auto exitCode = lumivo.start(rawCommandLine(argc, argv)))
        return *exitCode;
    return QApplication::exec();
}
