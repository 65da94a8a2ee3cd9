#include "TimelapseStation.h"

#include "TimelapseSchedule.h"
#include "log/Logger.h"
#include "support/Clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString dayText(QDate day) {
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

QString megabytes(qint64 bytes) {
    return QString::number(bytes / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

} // namespace

TimelapseStation::TimelapseStation(Logger& logger, const Clock& clock, DayPictures pictures,
                                   QObject* parent)
    : QObject(parent), logger_(logger), clock_(clock), pictures_(std::move(pictures)) {
    timer_.setSingleShot(true);
    timer_.setObjectName(QStringLiteral("TimerTimelapse"));
    connect(&timer_, &QTimer::timeout, this, &TimelapseStation::due);
}

TimelapseStation::~TimelapseStation() {
    shutdown();
}

QString TimelapseStation::workerPath() {
    const QString beside =
        QCoreApplication::applicationDirPath() + QStringLiteral("/lumivo-timelapse");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStringLiteral(LUMIVO_LIBEXEC_DIR "/lumivo/lumivo-timelapse");
}

void TimelapseStation::configure(const Config& config) {
    config_ = config;
    config_.options.format = config.options.format.trimmed().toLower();
    if (TimelapseEncoder::suffixOf(config_.options.format).isEmpty())
        config_.options.format = QStringLiteral("mp4");
    arm();
    if (config_.enabled)
        due();
}

void TimelapseStation::arm() {
    timer_.stop();
    nextRun_ = {};
    if (!config_.enabled)
        return;
    nextRun_ = TimelapseSchedule::nextRun(clock_.now(), config_.at);
    // Checked again at least hourly: the wall clock may be set while the timer runs.
    const qint64 ms = std::clamp<qint64>(clock_.now().msecsTo(nextRun_), 1000, 3600 * 1000);
    timer_.start(static_cast<int>(ms));
}

void TimelapseStation::due() {
    const QDate day = TimelapseSchedule::dueDay(clock_.now(), config_.at);
    const QString path = TimelapseSchedule::videoPath(
        config_.imageFolder, day, TimelapseEncoder::suffixOf(config_.options.format));
    if (!busy() && !QFileInfo::exists(path) && !pictures_(day).isEmpty())
        make(day);
    arm();
}

bool TimelapseStation::make(QDate day, QString* why) {
    const auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (busy())
        return refuse(QStringLiteral("A time-lapse video is being made (%1)").arg(dayText(day_)));
    const QStringList pictures = pictures_(day);
    if (pictures.isEmpty())
        return refuse(QStringLiteral("No pictures of %1").arg(dayText(day)));
    const QString suffix = TimelapseEncoder::suffixOf(config_.options.format);
    output_ =
        TimelapseSchedule::videoPath(config_.imageFolder, day, suffix.isEmpty() ? "mp4" : suffix);
    QDir().mkpath(QFileInfo(output_).absolutePath());
    list_ = std::make_unique<QTemporaryFile>();
    if (!list_->open() || list_->write(pictures.join('\n').toUtf8()) < 0 || !list_->flush())
        return refuse(QStringLiteral("The list of pictures cannot be written"));
    day_ = day;
    worker_ = std::make_unique<QProcess>();
    worker_->setProcessChannelMode(QProcess::SeparateChannels);
    connect(worker_.get(), &QProcess::finished, this, &TimelapseStation::workerEnded);
    const QStringList args{QStringLiteral("--output"), output_,
                           QStringLiteral("--list"),   list_->fileName(),
                           QStringLiteral("--fps"),    QString::number(config_.options.fps),
                           QStringLiteral("--format"), suffix.isEmpty() ? "mp4" : suffix,
                           QStringLiteral("--width"),  QString::number(config_.options.width)};
    logger_.log(QStringLiteral("Time-lapse of %1: making a video of %2 pictures")
                    .arg(dayText(day))
                    .arg(pictures.size()));
    runTime_.start();
    worker_->start(workerPath(), args);
    emit started(day, static_cast<int>(pictures.size()));
    return true;
}

void TimelapseStation::workerEnded(int exitCode, QProcess::ExitStatus status) {
    const std::unique_ptr<QProcess> worker = std::move(worker_);
    list_.reset();
    const QDate day = day_;
    const QByteArray out = worker->readAllStandardOutput().trimmed();
    const QJsonObject json = QJsonDocument::fromJson(out.mid(out.lastIndexOf('\n') + 1)).object();
    TimelapseResult r;
    r.ok = status == QProcess::NormalExit && exitCode == 0 && json["ok"].toBool();
    r.frames = json["frames"].toInt();
    r.skipped = json["skipped"].toInt();
    r.bytes = static_cast<qint64>(json["bytes"].toDouble());
    r.size = QSize(json["width"].toInt(), json["height"].toInt());
    r.error = json["error"].toString();
    if (!r.ok) {
        if (r.error.isEmpty())
            r.error =
                status == QProcess::CrashExit
                    ? QStringLiteral("the video maker stopped")
                    : QStringLiteral("the video maker failed: %1")
                          .arg(QString::fromLocal8Bit(worker->readAllStandardError().trimmed())
                                   .section('\n', -1));
        logger_.log(
            QStringLiteral("[ERROR] Time-lapse of %1 not made: %2").arg(dayText(day), r.error));
        emit failed(day, r.error);
        return;
    }
    QString line = QStringLiteral("Time-lapse of %1 made: %2 frames, %3x%4, %5 s, %6: %7")
                       .arg(dayText(day))
                       .arg(r.frames)
                       .arg(r.size.width())
                       .arg(r.size.height())
                       .arg(QString::number(runTime_.elapsed() / 1000.0, 'f', 1))
                       .arg(megabytes(r.bytes), output_);
    if (r.skipped > 0)
        line += QStringLiteral(" (%1 pictures could not be read)").arg(r.skipped);
    logger_.log(line);
    emit made(day, output_, r);
}

void TimelapseStation::shutdown() {
    timer_.stop();
    if (!worker_)
        return;
    disconnect(worker_.get(), nullptr, this, nullptr);
    worker_->kill();
    worker_->waitForFinished(5000);
    worker_.reset();
    list_.reset();
}
