/*
 * Brings the program up, joins its parts and ends it. start() takes the lock, creates the window,
 * loads the settings, chooses the device and shows the picture; wireWindow, called on the way,
 * creates the countdown, video and capture objects and connects them by callbacks to each other
 * and to the window. Buttons, menu entries and keys share the same handlers, which work on one
 * settings_ object. exitProgram stores the window's place in it, saves and closes. Nothing that
 * uses the three objects may run before wireWindow.
 */
#include "Application.h"

#include "PreviewBox.h"
#include "WindowPlacement.h"
#include "capture/CaptureSequence.h"
#include "frmMain.h"
#include "support/Failure.h"
#include "support/MessageBox.h"
#include "support/Twips.h"
#include "triggers/Countdown.h"
#include "triggers/StatusTexts.h"
#include "video/VideoController.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QUrl>
#include <unistd.h>

// The parameter identity is moved from at once, so the later initializers read identity_. This
// needs identity_ to be declared before store_ in the class, because members are initialized in
// the order of declaration.
Application::Application(ProgramIdentity identity, const Clock& clock, QObject* parent)
    : QObject(parent), identity_(std::move(identity)), clock_(clock),
      regional_(RegionalFormat::system()), store_(identity_.iniPath(), identity_.dataDirectory) {
    Timer1.setObjectName(QStringLiteral("Timer1"));
    // Five ticks a second. The timer is only prepared here; wireWindow starts it once there is
    // something to show.
    Timer1.setInterval(200);
    connect(&Timer1, &QTimer::timeout, this, &Application::statusTick);
}

Application::~Application() {
    Timer1.stop();
    // The video goes first: its window lives inside the main window.
    capture_.reset();
    // The capture hooks call video_ and the video hooks call countdown_, so each object goes
    // before the one it calls.
    video_.reset();
    countdown_.reset();
}

// Returns an exit code when the program is to end: 0 for a second instance, a closed device choice
// or an exit during start-up, 1 for no device or a failure. An empty result means that the program
// is up and goes on running.
std::optional<int> Application::start(const QString& rawCommandLine) {
    // One instance per data directory; a second one ends silently.
    lock_ = std::make_unique<QLockFile>(identity_.lockPath());
    // QLockFile treats a lock as stale after 30 seconds by default. This one is held as long as
    // the program runs, so its age must not count.
    lock_->setStaleLockTime(0);
    // Tries once without waiting. lock_ is a member, so the lock outlives this method.
    if (!lock_->tryLock(0))
        return 0;

    // A failure in any step below ends in failStartup and exit code 1.
    try {
        // The window exists from here on, hidden; the message strip is hidden.
        window_ = std::make_unique<frmMain>();

        // Command line, first pass.
        const QStringList args = CommandLine::SplitCommandLine(rawCommandLine);
        // Read before the logger exists, because these switches decide whether it writes to a
        // file. The second pass has to wait until the settings are loaded, since it changes them.
        pass1_ = CommandLine::readPass1(args);
        logger_ =
            std::make_unique<::Logger>(logList_, clock_,
                                       ::Logger::Options{identity_.logPath(), pass1_.fileLogging,
                                                         regional_, [] { QApplication::beep(); }});
        // Comes after the logger because the hooks log through it, and before the device search,
        // which needs video_.
        wireWindow();

        // No close command; the caption.
        window_->RemoveCloseCommand();
        QString caption = identity_.title + u' ' + identity_.versionText();
        if (pass1_.fileLogging)
            caption += QStringLiteral(" (file logging active, PID: %1)").arg(identity_.processId);
        window_->setWindowTitle(caption);

        // The first log lines.
        log(QStringLiteral("********** %1/%2 %3 started. PID: %4 **********")
                .arg(identity_.programDirectory, identity_.executableName, identity_.versionText())
                .arg(identity_.processId));
        log(QStringLiteral("Command Line Parameters: ") + rawCommandLine);
        if (!pass1_.captureKey.isEmpty())
            log(QStringLiteral("CaptureKey: \"%1\"").arg(pass1_.captureKey));

        // No blinking icon before the first capture.
        window_->TimerFlash.stop();

        // A missing file or key is written out with its default at once.
        store_.LoadSettings(settings_);
        SaveSettings();
        // The default image folder is made at the first start, as an installer would; a folder
        // the user chose is never created by the program.
        const QString defaultImages =
            QDir(identity_.dataDirectory).filePath(QStringLiteral("Images"));
        // mkpath also makes missing parent folders and leaves an existing folder alone, so this
        // can run at every start.
        if (settings_.LocalCapturePath == defaultImages)
            QDir().mkpath(defaultImages);

        // Taken before the device search, which may fill DeviceName; afterwards a first start
        // could not be told from a later one.
        const bool deviceWasSet = !settings_.DeviceName.isEmpty();

        // The interface language decides the start-up text.
        initText_ = WindowPlacement::initText(settings_.Language);

        // Counters start again unless they are kept.
        if (settings_.KeepCRFlag == 0)
            settings_.CounterReading = settings_.CounterStart;
        // With FTPCounterStart 5 and a stored reading of 42, the flag 0 sets the reading back to
        // 5; any other flag keeps 42.
        if (settings_.FtpKeepCRFlag == 0)
            settings_.FtpCounterReading = settings_.FTPCounterStart;

        // The device: the remembered one, or the user's choice.
        switch (video_->FillDeviceList(false)) {
        case VideoController::Choice::Chosen:
            break;
        case VideoController::Choice::Closed:
            return 0;
        case VideoController::Choice::NoDevice:
            return 1;
        }

        // Preview box, the second pass of switches, the preview check mark.
        window_->picPreview0->raise();
        // raise() puts a widget above its siblings, so the message strip has to be raised after
        // the preview to lie on top of it.
        window_->picMessage->raise();
        // Before the check mark is set, as a switch may change PreviewFlag.
        applyPass2(args);
        window_->mnuPreview->setChecked(settings_.PreviewFlag != 0);

        startTime_ = clock_.now();
        // Without a primary screen 1024 x 768 is assumed, so the window's stored place can still
        // be checked.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize screenSize = screen ? screen->geometry().size() : QSize(1024, 768);
        settings_.MainWindowTop =
            WindowPlacement::checkedEdge(settings_.MainWindowTop, screenSize.height());
        settings_.MainWindowLeft =
            WindowPlacement::checkedEdge(settings_.MainWindowLeft, screenSize.width());
        window_->picPreview0->setStartupText(initText_);
        window_->show();
        window_->activateWindow();

        // The first start also asks for the capture format.
        video_->ShowActiveMovie(!deviceWasSet);
        // The build waits for the first frame with the event loop running; an exit asked for
        // meanwhile (a termination signal) has already run the Exit path.
        if (exiting_)
            return 0;

        // The countdown starts only now, so the time spent building the video and waiting for the
        // first frame is not counted.
        countdown_->start();
        restoreWindowPlace();
        if (pass1_.minimized)
            window_->showMinimized();
        // The preview entry is hidden and disabled, yet its key still reaches previewAction
        // through handleKey.
        window_->mnuPreview->setChecked(true);
        window_->mnuPreview->setEnabled(false);
        window_->mnuPreview->setVisible(false);
        window_->mnuFormat->setEnabled(false);
        window_->mnuFormat->setVisible(false);
        window_->statusPanels[3]->hide();
        // Fills the status bar at once; otherwise it would wait for the next tick.
        statusTick();
    } catch (const Failure& failure) {
        return failStartup(failure);
    } catch (const std::exception& e) {
        // Standard exceptions are turned into a Failure, so both kinds end in the same message
        // box.
        return failStartup(Failure(QString::fromLocal8Bit(e.what())));
    }
    return std::nullopt;
}

// Needs window_ and logger_. The hooks look up countdown_, video_ and capture_ when they are
// called, not when they are made, so the countdown's hook may lead to capture_ although that is
// created last. The pointer w is valid as long as window_ holds the window.
void Application::wireWindow() {
    frmMain* w = window_.get();
    w->log = [this](const QString& t) { log(t); };
    w->trayTipDefault = identity_.executableName;
    // The result tells the window whether the key was used.
    w->keyPressed = [this](int key, Qt::KeyboardModifiers m) { return handleKey(key, m); };
    connect(w, &frmMain::exitRequested, this, &Application::exitProgram);
    connect(w, &frmMain::restoreRequested, this, [w] {
        w->showNormal();
        w->activateWindow();
    });

    countdown_ = std::make_unique<Countdown>(
        settings_, clock_,
        Countdown::Hooks{[this](const QString& t) { log(t); },
                         [this](const QString& t) { window_->lblMsg->setText(t); },
                         [this] { cmdCapture_Click(); },
                         [w](const QString& caption) {
                             w->cmdStartStopTimer->setText(caption);
                             w->cmdStartStopTimer->setToolTip(caption);
                         }});

    video_ = std::make_unique<VideoController>(
        settings_, identity_.dataDirectory, identity_.title, w->picPreview0, w,
        VideoController::Hooks{[this](const QString& t) { log(t); }, [this] { SaveSettings(); },
                               [w](const QString& t) { w->statusPanels[1]->setText(t); },
                               [w] { w->picPreview0->setStartupText(QString()); },
                               [this] { return countdown_->CountDownRunning; },
                               [this] { ToggleCountDown(); }});

    capture_ = std::make_unique<CaptureSequence>(
        settings_, clock_, regional_, [this] { SaveSettings(); },
        CaptureSequence::Hooks{[this](const QString& t) { log(t); },
                               [this](const QString& t) { setStatusLine(t); },
                               [w](const QString& t) { w->ShowPicMessage(t); },
                               [w] { w->picMessage->hide(); },
                               [w](bool on) { w->cmdCapture->setEnabled(on); },
                               [this](const QString& path) {
                                   // Asked for at each snapshot and not remembered, so a grabber
                                   // that has been replaced or has gone is noticed.
                                   FrameGrabber* grabber = video_->grabber();
                                   if (!grabber)
                                       throw Failure(
                                           QStringLiteral("There is no running capture graph"));
                                   // The target has to be set before the snapshot is taken.
                                   grabber->SetTargetFile(path);
                                   grabber->TakeSnapshot();
                               },
                               [this] { countdown_->reload(); },
                               [this] { return countdown_->InTimeSlot; },
                               [this] { countdown_->InTimeSlot = true; },
                               [this] { countdown_->TimerCountDown.stop(); },
                               [this] {
                                   // Undoes the stop of the hook before it. CountDownRunning keeps
                                   // the user's choice while the timer is paused, so a countdown
                                   // that was off stays off after a capture.
                                   if (countdown_->CountDownRunning)
                                       countdown_->TimerCountDown.start();
                                   else
                                       countdown_->TimerCountDown.stop();
                               },
                               [w](bool on) { w->setFlashing(on); },
                               [] { QCoreApplication::processEvents(); },
                               {}});

    connect(w->cmdCapture, &QPushButton::clicked, this, &Application::cmdCapture_Click);
    connect(w->cmdStartStopTimer, &QPushButton::clicked, this, &Application::ToggleCountDown);
    connect(w->mnuCapture, &QAction::triggered, this, &Application::cmdCapture_Click);
    connect(w->mnBarCapture, &QAction::triggered, this, &Application::cmdCapture_Click);
    connect(w->mnuDisplay, &QAction::triggered, this, [this] { video_->displayAction(); });
    connect(w->mnuSource, &QAction::triggered, this, &Application::sourceAction);
    connect(w->mnuDrvInfo, &QAction::triggered, this, [this] { video_->driverInfoAction(); });
    connect(w->mnuPreview, &QAction::triggered, this, [this] {
        // Qt flips a checkable action before it emits triggered. Flipping it back leaves the mark
        // to previewAction, which sets it from PreviewFlag and so works alike for menu and key.
        window_->mnuPreview->setChecked(!window_->mnuPreview->isChecked());
        previewAction();
    });
    connect(w->mnuMinimalPreview, &QAction::triggered, this, [this] {
        // Undone as for mnuPreview; toggleMinimalView sets the mark from minimalView_.
        window_->mnuMinimalPreview->setChecked(!window_->mnuMinimalPreview->isChecked());
        toggleMinimalView();
    });
    connect(w->mnuForeground, &QAction::triggered, this, [this] {
        // Undone likewise; toggleForeground sets the mark from keepInForeground_.
        window_->mnuForeground->setChecked(!window_->mnuForeground->isChecked());
        toggleForeground();
    });
    connect(w->mnuOpenImageDir, &QAction::triggered, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(settings_.LocalCapturePath)); });
    connect(w->mnuHelp, &QAction::triggered, this, [this] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(
            QDir(identity_.programDirectory).filePath(QStringLiteral("Help/lumivohelp.html"))));
    });
    // The timers start last, when all the objects their ticks work with exist.
    Timer1.start();
    capture_->timerCapture.start();
}

// Returns false only for a key without an action. Format and Options do nothing here but still
// count as handled.
bool Application::handleKey(int key, Qt::KeyboardModifiers modifiers) {
    using KeyDispatch::Action;
    switch (KeyDispatch::actionFor(key, modifiers, pass1_.captureKey)) {
    case Action::None:
        return false;
    case Action::Display:
        video_->displayAction();
        break;
    case Action::Format:
        break;
    case Action::Capture:
        cmdCapture_Click();
        break;
    case Action::MinimalView:
        toggleMinimalView();
        break;
    case Action::Options:
        break;
    case Action::Preview:
        previewAction();
        break;
    case Action::DriverInfo:
        video_->driverInfoAction();
        break;
    case Action::Source:
        sourceAction();
        break;
    case Action::ToggleCountDown:
        ToggleCountDown();
        break;
    }
    return true;
}

void Application::setStatusLine(const QString& text) {
    if (window_)
        window_->lblMsg->setText(text);
}

// If creating the window itself failed, window_ is still empty and the message gets a null parent.
// The 1 becomes the result of start().
int Application::failStartup(const Failure& failure) {
    QApplication::beep();
    MessageBox::show(window_.get(), identity_.title,
                     QStringLiteral("Desc: ") + failure.description() +
                         QStringLiteral("\r\nSrc: ") + failure.source() +
                         QStringLiteral("\r\nIn: Main"),
                     MessageBox::Icon::Critical);
    return 1;
}

// The switches work in the order readPass2 gives them. For the preview the last one wins, while
// minimal view and foreground are toggles, so a second one would undo the first.
void Application::applyPass2(const QStringList& args) {
    using CommandLine::Pass2Switch;
    for (const Pass2Switch s : CommandLine::readPass2(args)) {
        switch (s) {
        case Pass2Switch::Preview:
            // setPreviewFlag saves at once, so the switch also holds for later starts without it.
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

void Application::SaveSettings() {
    store_.SaveSettings(settings_);
}

void Application::cmdCapture_Click() {
    capture_->cmdCapture_Click();
}

void Application::ToggleCountDown() {
    countdown_->ToggleCountDown();
}

// Any answer but Chosen ends the process on the spot. _exit runs no destructors and no exit
// handlers, and the window's place is not saved as it is in exitProgram.
void Application::sourceAction() {
    if (video_->sourceAction() != VideoController::Choice::Chosen)
        ::_exit(0);
}

void Application::setPreviewFlag(bool on) {
    settings_.PreviewFlag = on ? 1 : 0;
    SaveSettings();
}

// Any value but 0 counts as on and becomes 0; 0 becomes 1.
void Application::previewAction() {
    const bool on = settings_.PreviewFlag == 0;
    window_->mnuPreview->setChecked(on);
    log(on ? QStringLiteral("Switch Preview On.") : QStringLiteral("Switch Preview Off."));
    setPreviewFlag(on);
}

void Application::toggleMinimalView() {
    minimalView_ = !minimalView_;
    window_->mnuMinimalPreview->setChecked(minimalView_);
    ApplyViewMode();
}

// Only applies minimalView_; whoever wants to switch has to flip it first, as toggleMinimalView
// does.
void Application::ApplyViewMode() {
    window_->StatusBar1->setVisible(!minimalView_);
    window_->layOut(minimalView_);
    log(minimalView_ ? QStringLiteral("Switch to Minimal View")
                     : QStringLiteral("Switch to Full View"));
}

void Application::toggleForeground() {
    keepInForeground_ = !keepInForeground_;
    window_->mnuForeground->setChecked(keepInForeground_);
    window_->setKeepInForeground(keepInForeground_);
}

// Uses the edges that start() has already passed through checkedEdge, so it must not run before
// that. The size is taken as stored.
void Application::restoreWindowPlace() {
    window_->move(settings_.MainWindowLeft, settings_.MainWindowTop);
    window_->resize(settings_.MainWindowWidth, settings_.MainWindowHeight);
}

// Also runs while start() waits for the first frame, because the event loop is running then.
void Application::statusTick() {
    if (!window_ || !countdown_)
        return;
    frmMain* w = window_.get();
    w->statusPanels[0]->setText(StatusTexts::dateTimePanel(clock_.now(), regional_));
    const QString version = QStringLiteral("%1.%2.%3")
                                .arg(identity_.major)
                                .arg(identity_.minor)
                                .arg(identity_.revision);
    // Interval 0 means no automatic capture: button and progress bar disappear and panel 4 is
    // emptied.
    const bool automatic = settings_.AutoCaptureInterval >= 1;
    w->cmdStartStopTimer->setVisible(automatic);
    w->picProgbar->setVisible(automatic);
    w->statusPanels[4]->setText(automatic ? QString::number(countdown_->CountDown) : QString());
    if (automatic) {
        // The range is set anew at each tick, so a changed interval shows at the next one.
        progBar_.Min = 0;
        progBar_.Max = countdown_->intervalSeconds();
        progBar_.Value = countdown_->CountDown;
        progBar_.Draw(w->picProgbar->surface(), w->picProgbar->palette().color(QPalette::Window));
        w->picProgbar->update();
    }
    // The tray text is only refreshed while the window is minimized.
    if (w->windowState() & Qt::WindowMinimized)
        w->setTrayTip(StatusTexts::trayTooltip(identity_.productName, version, identity_.releaseTag,
                                               settings_.AutoCaptureInterval, countdown_->CountDown,
                                               countdown_->CountDownRunning));
    // With the default settings this gives "COM1,9600,8,N,1"; with CTS_Capture at 1 it is
    // "COM1,CTS".
    w->statusPanels[3]->setText(settings_.CTS_Capture == 1
                                    ? QStringLiteral("COM%1,CTS").arg(settings_.PortNumber)
                                    : QStringLiteral("COM%1,%2,%3,%4,%5")
                                          .arg(settings_.PortNumber)
                                          .arg(settings_.PortSpeed)
                                          .arg(settings_.DataBits)
                                          .arg(settings_.Parity)
                                          .arg(settings_.StopBits));
}

// A second call while the exit is under way does nothing.
void Application::exitProgram() {
    if (exiting_ || !window_)
        return;
    // Back to the normal state first, so that the place saved below is not that of a minimized or
    // maximized window.
    if (window_->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        window_->showNormal();
    // The hook may be empty, which counts as no transfer running.
    const bool transferRunning = transferStillExecuting && transferStillExecuting();
    if (transferRunning) {
        QApplication::beep();
        if (MessageBox::show(window_.get(), identity_.title,
                             QStringLiteral("FTP is still executing. Nevertheless terminate?"),
                             MessageBox::Icon::Question, MessageBox::Buttons::YesNo,
                             MessageBox::Answer::No) != MessageBox::Answer::Yes)
            return;
    }
    // Set only after the question, so the answer No leaves everything running and a later exit
    // asks again. start() reads it after waiting for the first frame.
    exiting_ = true;
    Timer1.stop();
    // A window that is not visible has no useful current geometry, so its last normal one is
    // taken.
    const QRect normal = window_->isVisible() ? window_->geometry() : window_->normalGeometry();
    // pos() includes the window frame, as move() expects, while the width and height leave it out,
    // as resize() expects. restoreWindowPlace relies on this pairing; mixing them would shift or
    // grow the window at each start.
    settings_.MainWindowLeft = window_->pos().x();
    settings_.MainWindowTop = window_->pos().y();
    // The field has 16 bits. A width of 40000 is stored as 32767; the bare cast would make it
    // -25536.
    settings_.MainWindowWidth = static_cast<std::int16_t>(qBound(0, normal.width(), 32767));
    settings_.MainWindowHeight = static_cast<std::int16_t>(qBound(0, normal.height(), 32767));
    SaveSettings();
    log(QStringLiteral("Program terminates. PID: %1").arg(identity_.processId));
    // Asked again because the transfer may have ended while the question was open. If it is still
    // running, the process is forced to end with code 1 and exited() is not emitted; settings and
    // window place are already saved by then.
    if (transferStillExecuting && transferStillExecuting()) {
        if (cancelTransfer)
            cancelTransfer();
        log(QStringLiteral("FTP Transfer not yet finished. Program termination forced. PID: %1, "
                           "Task: %2")
                .arg(identity_.processId)
                .arg(identity_.processId));
        ::_exit(1);
    }
    // allowClose comes before close, and exited() is emitted last, when the settings are saved and
    // the final log line is written.
    window_->allowClose();
    window_->close();
    emit exited();
}
