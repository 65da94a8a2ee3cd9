#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

// The pictures the program saved and their deliveries, in one SQLite file (WAL mode) in the data
// directory: one row per picture (path, time, size, camera, trigger) and one per target and
// picture (state, tries, last error, next try, delivered time). Every change is one
// transaction, so a process killed at any moment leaves the last committed state. A missing
// file is made anew and empty; one SQLite cannot read is moved aside and made anew.
// Used on one thread only.
class PictureCatalogue {
public:
    // Stored as 0, 1, 2, 3. Superseded: a newer picture took the file's name before this one
    // was delivered (a fixed picture name); the newer one's delivery goes in its place.
    enum class State { Queued, Delivered, GivenUp, Superseded };

    struct Picture {
        qint64 id = 0;
        QString path;
        QDateTime time;
        qint64 size = 0;
        QString camera;
        QString trigger;
        // A newer picture was saved under the same path: the file is that one's now.
        bool replaced = false;
    };

    struct Delivery {
        qint64 picture = 0;
        QString target;     // the server entry as shown (no login)
        QString folder;     // the remote folder it was paired with
        QString remoteName; // the name it gets there
        State state = State::Queued;
        int tries = 0;
        QString lastError;
        QDateTime nextTry;
        QDateTime delivered;
        QString localPath; // the picture's file
    };

    // Opens (or makes) the catalogue; `log` hears what happened to a file that had to be
    // replaced. Failure: the catalogue stays closed and isOpen() is false.
    PictureCatalogue(QString filePath, std::function<void(const QString&)> log);
    ~PictureCatalogue();
    PictureCatalogue(const PictureCatalogue&) = delete;
    PictureCatalogue& operator=(const PictureCatalogue&) = delete;

    bool isOpen() const { return open_; }
    const QString& filePath() const { return filePath_; }

    // A saved picture with a delivery for each target (queued, due at once); its id. An older
    // picture of the same path is replaced by it: its queued deliveries are superseded.
    std::optional<qint64> addPicture(const Picture& picture, const QList<Delivery>& deliveries);
    // Takes back the picture added last when its file could not take its name after all: its
    // row goes and the deliveries it superseded are queued again.
    void withdrawPicture(qint64 id);
    std::optional<Picture> picture(qint64 id) const;
    // The pictures that are still on disk (not replaced), the newest first (the time-lapse
    // videos not among them).
    QList<Picture> newest(int limit) const;
    // The pictures taken on `day` (local time) that are still on disk, the oldest first; the
    // time-lapse videos (trigger "timelapse") are not among them.
    QList<Picture> ofDay(QDate day) const;
    // The pictures after the one with id `after` (0: from the first), the oldest first, replaced
    // ones among them.
    QList<Picture> oldestAfter(qint64 after, int limit) const;
    // The bytes of every picture in the catalogue that owns its file (replaced ones not counted).
    qint64 totalSize() const;
    // The queued deliveries of a picture.
    int queuedOf(qint64 picture) const;
    // The picture's file is gone (deleted by the program): its row and its deliveries go.
    void removePicture(qint64 id);

    // The queued deliveries due at `now` or earlier, the oldest picture first.
    QList<Delivery> due(const QDateTime& now, int limit) const;
    int queuedCount() const;
    // The earliest next try of any queued delivery; invalid when none is queued.
    QDateTime nextDue() const;
    // The mark* calls say whether the change was recorded (a full disk, say, keeps it out).
    bool markDelivered(qint64 picture, const QString& target, const QDateTime& when);
    // A failed try: the count goes up, the error is kept, and the target is left alone until
    // `nextTry` (every queued delivery of the target due earlier moves to it).
    bool markFailed(qint64 picture, const QString& target, const QString& error,
                    const QDateTime& nextTry);
    // A failed try that is not retried (RetryUploads=0): it leaves the queue undelivered.
    bool markGivenUp(qint64 picture, const QString& target, const QString& error);
    // The deliveries of a picture that have not arrived (queued or given up).
    int undeliveredOf(qint64 picture) const;
    int triesOf(qint64 picture, const QString& target) const;
    // A later upload to the target succeeded: its queued deliveries are due at once.
    void makeTargetDue(const QString& target, const QDateTime& now);
    // Every queued delivery is due at once (a new start tries again without waiting).
    void makeAllDue(const QDateTime& now);

    // PRAGMA integrity_check says "ok".
    bool integrityOk() const;

private:
    bool openFile();
    bool prepareSchema();
    void closeConnection();
    bool exec(const QString& sql) const;

    QString filePath_;
    std::function<void(const QString&)> log_;
    QString connection_;
    QSqlDatabase db_;
    bool open_ = false;
};
