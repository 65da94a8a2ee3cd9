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
};

PictureCatalogue::Picture readPicture(const QSqlQuery& q) {
    return PictureCatalogue::Picture{q.value(0).toLongLong(), q.value(1).toString(),
                                     fromStamp(q.value(2)),   q.value(3).toLongLong(),
                                     q.value(4).toString(),   q.value(5).toString()};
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
    q.prepare(
        QStringLiteral("SELECT id, path, taken, size, camera, trigger FROM pictures WHERE id = ?"));
    q.addBindValue(id);
    if (!open_ || !q.exec() || !q.next())
        return std::nullopt;
    return readPicture(q);
}

QList<PictureCatalogue::Picture> PictureCatalogue::newest(int limit) const {
    QList<Picture> list;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, path, taken, size, camera, trigger FROM pictures "
                             "WHERE trigger <> 'timelapse' ORDER BY id DESC LIMIT ?"));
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
    q.prepare(QStringLiteral("SELECT id, path, taken, size, camera, trigger FROM pictures "
                             "WHERE taken >= ? AND taken < ? AND trigger <> 'timelapse' "
                             "ORDER BY taken, id"));
    q.addBindValue(day.startOfDay().toMSecsSinceEpoch());
    q.addBindValue(day.addDays(1).startOfDay().toMSecsSinceEpoch());
    if (open_ && q.exec())
        while (q.next())
            list << readPicture(q);
    return list;
}

qint64 PictureCatalogue::totalSize() const {
    QSqlQuery q(db_);
    return open_ && q.exec(QStringLiteral("SELECT total(size) FROM pictures")) && q.next()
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
    q.prepare(QStringLiteral("SELECT id, path, taken, size, camera, trigger FROM pictures "
                             "WHERE id > ? ORDER BY id LIMIT ?"));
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

void PictureCatalogue::markGivenUp(qint64 picture, const QString& target, const QString& error) {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("UPDATE deliveries SET state = 2, tries = tries + 1, last_error = ?, "
                             "next_try = NULL WHERE picture = ? AND target = ?"));
    q.addBindValue(text(error));
    q.addBindValue(picture);
    q.addBindValue(text(target));
    if (open_)
        q.exec();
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

void PictureCatalogue::markDelivered(qint64 picture, const QString& target, const QDateTime& when) {
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("UPDATE deliveries SET state = 1, delivered = ?, tries = tries + 1, "
                             "next_try = NULL WHERE picture = ? AND target = ?"));
    q.addBindValue(stamp(when));
    q.addBindValue(picture);
    q.addBindValue(text(target));
    if (open_)
        q.exec();
}

void PictureCatalogue::markFailed(qint64 picture, const QString& target, const QString& error,
                                  const QDateTime& nextTry) {
    if (!open_ || !db_.transaction())
        return;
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
    if (q.exec() && all.exec())
        db_.commit();
    else
        db_.rollback();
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
