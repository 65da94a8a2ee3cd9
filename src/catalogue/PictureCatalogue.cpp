#include "PictureCatalogue.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Every catalogue object has a connection of its own (Qt SQL names connections process-wide).
QString newConnectionName() {
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("lumivo-catalogue-%1").arg(counter.fetchAndAddRelaxed(1));
}

QVariant stamp(const QDateTime& t) {
    return t.isValid() ? QVariant(t.toMSecsSinceEpoch()) : QVariant(QMetaType::fromType<qint64>());
}

// Qt binds a null QString as SQL NULL; the text columns are NOT NULL.
QString text(const QString& s) {
    return s.isNull() ? QLatin1String("") : s;
}

QDateTime fromStamp(const QVariant& v) {
    return v.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(v.toLongLong());
}

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS pictures ("
    " id INTEGER PRIMARY KEY,"
    " path TEXT NOT NULL,"
    " taken INTEGER NOT NULL,"
    " size INTEGER NOT NULL,"
    " camera TEXT NOT NULL,"
    " trigger TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS deliveries ("
    " picture INTEGER NOT NULL REFERENCES pictures(id) ON DELETE CASCADE,"
    " target TEXT NOT NULL,"
    " folder TEXT NOT NULL,"
    " remote_name TEXT NOT NULL,"
    " state INTEGER NOT NULL,"
    " tries INTEGER NOT NULL DEFAULT 0,"
    " last_error TEXT,"
    " next_try INTEGER,"
    " delivered INTEGER,"
    " PRIMARY KEY (picture, target))",
    "CREATE INDEX IF NOT EXISTS deliveries_queue ON deliveries(state, next_try)",
    "CREATE INDEX IF NOT EXISTS pictures_taken ON pictures(taken)",
    "CREATE INDEX IF NOT EXISTS deliveries_target ON deliveries(target, state)",
    "CREATE INDEX IF NOT EXISTS pictures_path ON pictures(path)",
};

// The columns of a Picture; `replaced` says whether a newer row owns the path.
const char kPictureColumns[] =
    "p.id, p.path, p.taken, p.size, p.camera, p.trigger, "
    "EXISTS (SELECT 1 FROM pictures n WHERE n.path = p.path AND n.id > p.id)";
// Only the rows that own their file.
const char kOwnsFile[] =
    "NOT EXISTS (SELECT 1 FROM pictures n WHERE n.path = p.path AND n.id > p.id)";

PictureCatalogue::Picture readPicture(const QSqlQuery& q) {
    return PictureCatalogue::Picture{q.value(0).toLongLong(), q.value(1).toString(),
                                     fromStamp(q.value(2)),   q.value(3).toLongLong(),
                                     q.value(4).toString(),   q.value(5).toString(),
                                     q.value(6).toBool()};
}

} // namespace

PictureCatalogue::PictureCatalogue(QString filePath, std::function<void(const QString&)> log)
    : filePath_(std::move(filePath)), log_(std::move(log)), connection_(newConnectionName()) {
    if (openFile() && prepareSchema()) {
        open_ = true;
        return;
    }
    // Unreadable: keep it for a look, under a name no later start reuses, and begin anew.
    const QString error = db_.lastError().text();
    closeConnection();
    const QString aside =
        filePath_ + QStringLiteral(".corrupt-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    QFile::rename(filePath_, aside);
    for (const char* suffix : {"-wal", "-shm"})
        QFile::remove(filePath_ + QLatin1String(suffix));
    if (log_)
        log_(QStringLiteral("[ERROR] Picture catalogue %1 cannot be read (%2): moved to %3, "
                            "a new one is made")
                 .arg(filePath_, error, aside));
    open_ = openFile() && prepareSchema();
    if (!open_ && log_)
        log_(QStringLiteral("[ERROR] Picture catalogue %1 cannot be made: %2")
                 .arg(filePath_, db_.lastError().text()));
}

PictureCatalogue::~PictureCatalogue() {
    closeConnection();
}

void PictureCatalogue::closeConnection() {
    if (!db_.isValid())
        return;
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_);
}

bool PictureCatalogue::openFile() {
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db_.setDatabaseName(filePath_);
    return db_.open();
}

bool PictureCatalogue::exec(const QString& sql) const {
    QSqlQuery q(db_);
    return q.exec(sql);
}

bool PictureCatalogue::prepareSchema() {
    // WAL with NORMAL sync: a commit is durable against a killed process (the log is in the
    // file system) and costs no fsync; only a power cut may lose the newest commits.
    QSqlQuery q(db_);
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next() ||
        q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return false;
    if (!exec(QStringLiteral("PRAGMA synchronous=NORMAL")) ||
        !exec(QStringLiteral("PRAGMA foreign_keys=ON")) ||
        !exec(QStringLiteral("PRAGMA busy_timeout=5000")))
        return false;
    for (const char* statement : kSchema)
        if (!exec(QLatin1String(statement)))
            return false;
    // A file whose header is sound but whose tables are damaged fails here, not at the first
    // capture.
    QSqlQuery probe(db_);
    return probe.exec(QStringLiteral("SELECT count(*) FROM deliveries WHERE state = 0")) &&
           probe.next();
}

std::optional<qint64> PictureCatalogue::addPicture(const Picture& p,
                                                   const QList<Delivery>& deliveries) {
    if (!open_ || !db_.transaction())
        return std::nullopt;
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("INSERT INTO pictures (path, taken, size, camera, trigger) "
                             "VALUES (?, ?, ?, ?, ?)"));
    q.addBindValue(text(p.path));
    q.addBindValue(stamp(p.time));
    q.addBindValue(p.size);
    q.addBindValue(text(p.camera));
    q.addBindValue(text(p.trigger));
    if (!q.exec()) {
        db_.rollback();
        return std::nullopt;
    }
    const qint64 id = q.lastInsertId().toLongLong();
    // The file of an older picture of this path is this one's now: its waiting deliveries are
    // this picture's, under the same remote name.
    QSqlQuery older(db_);
    older.prepare(
        QStringLiteral("UPDATE deliveries SET state = 3, next_try = NULL WHERE state = 0 "
                       "AND picture IN (SELECT id FROM pictures WHERE path = ? AND id < ?)"));
    older.addBindValue(text(p.path));
    older.addBindValue(id);
    if (!older.exec()) {
        db_.rollback();
        return std::nullopt;
    }
    QSqlQuery d(db_);
    d.prepare(QStringLiteral("INSERT OR REPLACE INTO deliveries (picture, target, folder, "
                             "remote_name, state, tries, next_try) VALUES (?, ?, ?, ?, 0, 0, ?)"));
    for (const Delivery& delivery : deliveries) {
        d.addBindValue(id);
        d.addBindValue(text(delivery.target));
        d.addBindValue(text(delivery.folder));
        d.addBindValue(text(delivery.remoteName));
        d.addBindValue(stamp(delivery.nextTry.isValid() ? delivery.nextTry : p.time));
        if (!d.exec()) {
            db_.rollback();
            return std::nullopt;
        }
    }
    if (!db_.commit())
        return std::nullopt;
    return id;
}

std::optional<PictureCatalogue::Picture> PictureCatalogue::picture(qint64 id) const {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT %1 FROM pictures p WHERE p.id = ?")
                  .arg(QLatin1String(kPictureColumns)));
    q.addBindValue(id);
    if (!open_ || !q.exec() || !q.next())
        return std::nullopt;
    return readPicture(q);
}

QList<PictureCatalogue::Picture> PictureCatalogue::newest(int limit) const {
    QList<Picture> list;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM pictures p WHERE p.trigger <> 'timelapse' AND %2 "
                             "ORDER BY p.id DESC LIMIT ?")
                  .arg(QLatin1String(kPictureColumns), QLatin1String(kOwnsFile)));
    q.addBindValue(limit);
    if (open_ && q.exec())
        while (q.next())
            list << readPicture(q);
    return list;
}

QList<PictureCatalogue::Picture> PictureCatalogue::ofDay(QDate day) const {
    QList<Picture> list;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM pictures p WHERE p.taken >= ? AND p.taken < ? AND "
                             "p.trigger <> 'timelapse' AND %2 ORDER BY p.taken, p.id")
                  .arg(QLatin1String(kPictureColumns), QLatin1String(kOwnsFile)));
    q.addBindValue(day.startOfDay().toMSecsSinceEpoch());
    q.addBindValue(day.addDays(1).startOfDay().toMSecsSinceEpoch());
    if (open_ && q.exec())
        while (q.next())
            list << readPicture(q);
    return list;
}

qint64 PictureCatalogue::totalSize() const {
    QSqlQuery q(db_);
    return open_ &&
                   q.exec(QStringLiteral("SELECT total(p.size) FROM pictures p WHERE %1")
                              .arg(QLatin1String(kOwnsFile))) &&
                   q.next()
               ? q.value(0).toLongLong()
               : 0;
}

int PictureCatalogue::queuedOf(qint64 picture) const {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT count(*) FROM deliveries WHERE picture = ? AND state = 0"));
    q.addBindValue(picture);
    return open_ && q.exec() && q.next() ? q.value(0).toInt() : 0;
}

QList<PictureCatalogue::Picture> PictureCatalogue::oldestAfter(qint64 after, int limit) const {
    QList<Picture> list;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM pictures p WHERE p.id > ? ORDER BY p.id LIMIT ?")
                  .arg(QLatin1String(kPictureColumns)));
    q.addBindValue(after);
    q.addBindValue(limit);
    if (open_ && q.exec())
        while (q.next())
            list << readPicture(q);
    return list;
}

void PictureCatalogue::removePicture(qint64 id) {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("DELETE FROM pictures WHERE id = ?"));
    q.addBindValue(id);
    if (open_)
        q.exec();
}

QList<PictureCatalogue::Delivery> PictureCatalogue::due(const QDateTime& now, int limit) const {
    QList<Delivery> list;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT d.picture, d.target, d.folder, d.remote_name, d.tries, d.last_error, "
        "d.next_try, p.path FROM deliveries d JOIN pictures p ON p.id = d.picture "
        "WHERE d.state = 0 AND d.next_try <= ? ORDER BY d.picture LIMIT ?"));
    q.addBindValue(now.toMSecsSinceEpoch());
    q.addBindValue(limit);
    if (open_ && q.exec())
        while (q.next()) {
            Delivery d;
            d.picture = q.value(0).toLongLong();
            d.target = q.value(1).toString();
            d.folder = q.value(2).toString();
            d.remoteName = q.value(3).toString();
            d.tries = q.value(4).toInt();
            d.lastError = q.value(5).toString();
            d.nextTry = fromStamp(q.value(6));
            d.localPath = q.value(7).toString();
            list << d;
        }
    return list;
}

bool PictureCatalogue::markGivenUp(qint64 picture, const QString& target, const QString& error) {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("UPDATE deliveries SET state = 2, tries = tries + 1, last_error = ?, "
                             "next_try = NULL WHERE picture = ? AND target = ?"));
    q.addBindValue(text(error));
    q.addBindValue(picture);
    q.addBindValue(text(target));
    return open_ && q.exec();
}

int PictureCatalogue::undeliveredOf(qint64 picture) const {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT count(*) FROM deliveries WHERE picture = ? AND state <> 1"));
    q.addBindValue(picture);
    return open_ && q.exec() && q.next() ? q.value(0).toInt() : 0;
}

int PictureCatalogue::queuedCount() const {
    QSqlQuery q(db_);
    return open_ && q.exec(QStringLiteral("SELECT count(*) FROM deliveries WHERE state = 0")) &&
                   q.next()
               ? q.value(0).toInt()
               : 0;
}

QDateTime PictureCatalogue::nextDue() const {
    QSqlQuery q(db_);
    if (!open_ || !q.exec(QStringLiteral("SELECT min(next_try) FROM deliveries WHERE state = 0")) ||
        !q.next())
        return {};
    return fromStamp(q.value(0));
}

bool PictureCatalogue::markDelivered(qint64 picture, const QString& target, const QDateTime& when) {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("UPDATE deliveries SET state = 1, delivered = ?, tries = tries + 1, "
                             "next_try = NULL WHERE picture = ? AND target = ?"));
    q.addBindValue(stamp(when));
    q.addBindValue(picture);
    q.addBindValue(text(target));
    return open_ && q.exec();
}

bool PictureCatalogue::markFailed(qint64 picture, const QString& target, const QString& error,
                                  const QDateTime& nextTry) {
    if (!open_ || !db_.transaction())
        return false;
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("UPDATE deliveries SET tries = tries + 1, last_error = ?, "
                             "next_try = ? WHERE picture = ? AND target = ?"));
    q.addBindValue(text(error));
    q.addBindValue(stamp(nextTry));
    q.addBindValue(picture);
    q.addBindValue(text(target));
    QSqlQuery all(db_);
    all.prepare(QStringLiteral("UPDATE deliveries SET next_try = ? "
                               "WHERE target = ? AND state = 0 AND next_try < ?"));
    all.addBindValue(stamp(nextTry));
    all.addBindValue(text(target));
    all.addBindValue(stamp(nextTry));
    if (q.exec() && all.exec() && db_.commit())
        return true;
    db_.rollback();
    return false;
}

int PictureCatalogue::triesOf(qint64 picture, const QString& target) const {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT tries FROM deliveries WHERE picture = ? AND target = ?"));
    q.addBindValue(picture);
    q.addBindValue(text(target));
    return open_ && q.exec() && q.next() ? q.value(0).toInt() : 0;
}

void PictureCatalogue::makeTargetDue(const QString& target, const QDateTime& now) {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral(
        "UPDATE deliveries SET next_try = ? WHERE target = ? AND state = 0 AND next_try > ?"));
    q.addBindValue(stamp(now));
    q.addBindValue(text(target));
    q.addBindValue(stamp(now));
    if (open_)
        q.exec();
}

void PictureCatalogue::makeAllDue(const QDateTime& now) {
    QSqlQuery q(db_);
    q.prepare(
        QStringLiteral("UPDATE deliveries SET next_try = ? WHERE state = 0 AND next_try > ?"));
    q.addBindValue(stamp(now));
    q.addBindValue(stamp(now));
    if (open_)
        q.exec();
}

bool PictureCatalogue::integrityOk() const {
    QSqlQuery q(db_);
    return open_ && q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next() &&
           q.value(0).toString() == QLatin1String("ok");
}

void PictureCatalogue::withdrawPicture(qint64 id) {
    if (!open_ || !db_.transaction())
        return;
    // Only the newest older row of the path can have deliveries this one superseded.
    QSqlQuery back(db_);
    back.prepare(QStringLiteral(
        "UPDATE deliveries SET state = 0, next_try = (SELECT taken FROM pictures WHERE id = ?) "
        "WHERE state = 3 AND picture = (SELECT max(o.id) FROM pictures o, pictures p "
        "WHERE p.id = ? AND o.path = p.path AND o.id < p.id)"));
    back.addBindValue(id);
    back.addBindValue(id);
    QSqlQuery drop(db_);
    drop.prepare(QStringLiteral("DELETE FROM pictures WHERE id = ?"));
    drop.addBindValue(id);
    if (back.exec() && drop.exec() && db_.commit())
        return;
    db_.rollback();
}
