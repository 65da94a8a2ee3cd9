#include "Application.h"

#include "PreviewBox.h"
#include "WindowPlacement.h"
#include "frmMain.h"
#include "support/Failure.h"
#include "support/MessageBox.h"
#include "support/Twips.h"
#include "video/VideoController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>
#include <unistd.h>

Application::Application(ProgramIdentity identity, const Clock& clock, QObject* parent)
    : QObject(parent), identity_(std::move(identity)), clock_(clock),
      store_(identity_.iniPath(), identity_.dataDirectory) {}

Application::~Application() {
    // The video goes first: its window lives inside the main window.
    video_.reset();
}

std::optional<int> Application::start(const QString& rawCommandLine) {
    // 1. One instance per data directory; a second one ends silently.
    lock_ = std::make_unique<QLockFile>(identity_.lockPath());
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0))
        return 0;

    try {
        // 2.-3. The window exists from here on, hidden; the message strip is hidden.
        window_ = std::make_unique<frmMain>();
        connect(window_.get(), &frmMain::exitRequested, this, &Application::exitProgram);
        connect(window_.get(), &frmMain::displayRequested, this,
                [this] { video_->displayAction(); });
        connect(window_.get(), &frmMain::sourceRequested, this, &Application::sourceAction);
        connect(window_.get(), &frmMain::driverInfoRequested, this,
                [this] { video_->driverInfoAction(); });

        // 4.-5. Command line, first pass.
        const QStringList args = CommandLine::SplitCommandLine(rawCommandLine);
        pass1_ = CommandLine::readPass1(args);
        logger_ = std::make_unique<::Logger>(
            logList_, clock_,
            ::Logger::Options{identity_.logPath(), pass1_.fileLogging, RegionalFormat::system(),
                              [] { QApplication::beep(); }});

        // 6.-7. No close command; the caption.
        window_->RemoveCloseCommand();
        QString caption = identity_.title + u' ' + identity_.versionText();
        if (pass1_.fileLogging)
            caption += QStringLiteral(" (file logging active, PID: %1)").arg(identity_.processId);
        window_->setWindowTitle(caption);

        // 8.-10. The first log lines.
        log(QStringLiteral("********** %1/%2 %3 started. PID: %4 **********")
                .arg(identity_.programDirectory, identity_.executableName, identity_.versionText())
                .arg(identity_.processId));
        log(QStringLiteral("Command Line Parameters: ") + rawCommandLine);
        if (!pass1_.captureKey.isEmpty())
            log(QStringLiteral("CaptureKey: \"%1\"").arg(pass1_.captureKey));

        // 11.
        inTimeSlot_ = true;

        // 12. A missing file or key is written out with its default at once.
        store_.LoadSettings(settings_);
        SaveSettings();

        // 13.
        const bool deviceWasSet = !settings_.DeviceName.isEmpty();

        // 14. The interface language decides the start-up text.
        initText_ = WindowPlacement::initText(settings_.Language);

        // 15. Counters start again unless they are kept.
        if (settings_.KeepCRFlag == 0)
            settings_.CounterReading = settings_.CounterStart;
        if (settings_.FtpKeepCRFlag == 0)
            settings_.FtpCounterReading = settings_.FTPCounterStart;

        // 16.-17. The device: the remembered one, or the user's choice.
        video_ = std::make_unique<VideoController>(
            settings_, identity_.dataDirectory, identity_.title, window_->picPreview0,
            window_.get(),
            VideoController::Hooks{
                [this](const QString& t) { log(t); },
                [this] { SaveSettings(); },
                [this](const QString& t) { window_->statusPanels[1]->setText(t); },
                [this] { window_->picPreview0->setStartupText(QString()); },
                {},
                {}});
        switch (video_->FillDeviceList(false)) {
        case VideoController::Choice::Chosen:
            break;
        case VideoController::Choice::Closed:
            return 0;
        case VideoController::Choice::NoDevice:
            return 1;
        }

        // 18.-19. Preview box, then the second pass of switches.
        window_->picPreview0->raise();
        window_->picMessage->raise();
        applyPass2(args);

        // 24.-27.
        startTime_ = clock_.now();
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize screenSize = screen ? screen->geometry().size() : QSize(1024, 768);
        settings_.MainWindowTop =
            WindowPlacement::checkedEdge(settings_.MainWindowTop, screenSize.height());
        settings_.MainWindowLeft =
            WindowPlacement::checkedEdge(settings_.MainWindowLeft, screenSize.width());
        window_->picPreview0->setStartupText(initText_);
        window_->show();

        // 28. The first start also asks for the capture format.
        video_->ShowActiveMovie(!deviceWasSet);
        // The build waits for the first frame with the event loop running; an exit asked for
        // meanwhile (a termination signal) has already run the Exit path.
        if (exiting_)
            return 0;

        // 30.-31. Place and size, then the minimized start.
        restoreWindowPlace();
        if (pass1_.minimized)
            window_->showMinimized();
    } catch (const Failure& failure) {
        return failStartup(failure);
    } catch (const std::exception& e) {
        return failStartup(Failure(QString::fromLocal8Bit(e.what())));
    }
    return std::nullopt;
}

int Application::failStartup(const Failure& failure) {
    QApplication::beep();
    MessageBox::show(window_.get(), identity_.title,
                     QStringLiteral("Desc: ") + failure.description() +
                         QStringLiteral("\r\nSrc: ") + failure.source() +
                         QStringLiteral("\r\nIn: Main"),
                     MessageBox::Icon::Critical);
    return 1;
}

void Application::applyPass2(const QStringList& args) {
    using CommandLine::Pass2Switch;
    for (const Pass2Switch s : CommandLine::readPass2(args)) {
        switch (s) {
        case Pass2Switch::Preview:
            setPreviewFlag(true);
            break;
        case Pass2Switch::NoPreview:
            setPreviewFlag(false);
            break;
        case Pass2Switch::MinimalView:
            toggleMinimalView();
            break;
        case Pass2Switch::Foreground:
            toggleForeground();
            break;
        }
    }
}

void Application::sourceAction() {
    if (video_->sourceAction() != VideoController::Choice::Chosen)
        ::_exit(0);
}

void Application::SaveSettings() {
    store_.SaveSettings(settings_);
}

void Application::setPreviewFlag(bool on) {
    settings_.PreviewFlag = on ? 1 : 0;
    SaveSettings();
}

void Application::toggleMinimalView() {
    minimalView_ = !minimalView_;
    ApplyViewMode();
}

void Application::ApplyViewMode() {
    window_->StatusBar1->setVisible(!minimalView_);
    window_->layOut(minimalView_);
    log(minimalView_ ? QStringLiteral("Switch to Minimal View")
                     : QStringLiteral("Switch to Full View"));
}

void Application::toggleForeground() {
    keepInForeground_ = !keepInForeground_;
    window_->setKeepInForeground(keepInForeground_);
}

void Application::restoreWindowPlace() {
    window_->move(settings_.MainWindowLeft, settings_.MainWindowTop);
    window_->resize(settings_.MainWindowWidth, settings_.MainWindowHeight);
}

void Application::exitProgram() {
    if (exiting_ || !window_)
        return;
    exiting_ = true;
    if (window_->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        window_->showNormal();
    const QRect normal = window_->isVisible() ? window_->geometry() : window_->normalGeometry();
    settings_.MainWindowLeft = window_->pos().x();
    settings_.MainWindowTop = window_->pos().y();
    settings_.MainWindowWidth = static_cast<std::int16_t>(qBound(0, normal.width(), 32767));
    settings_.MainWindowHeight = static_cast<std::int16_t>(qBound(0, normal.height(), 32767));
    SaveSettings();
    log(QStringLiteral("Program terminates. PID: %1").arg(identity_.processId));
    window_->allowClose();
    window_->close();
    emit exited();
}
