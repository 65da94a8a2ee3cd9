#include "CatalogueSalvage.h"

#include <QAtomicInteger>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <functional>
#include <set>

namespace {

QString salvageConnectionName() {
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("lumivo-salvage-%1").arg(counter.fetchAndAddRelaxed(1));
}

QDateTime timeOf(const QVariant& v) {
    return v.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(v.toLongLong());
}

// A picture row that makes sense: a positive id and an absolute path.
std::optional<PictureCatalogue::Picture> pictureOf(const QSqlQuery& q) {
    PictureCatalogue::Picture p{q.value(0).toLongLong(), q.value(1).toString(),
                                timeOf(q.value(2)),      q.value(3).toLongLong(),
                                q.value(4).toString(),   q.value(5).toString()};
    if (p.id <= 0 || !QDir::isAbsolutePath(p.path) || !p.time.isValid() || p.size < 0)
        return std::nullopt;
    return p;
}

// A delivery row that makes sense: a picture, a target and one of the three states.
std::optional<PictureCatalogue::Delivery> deliveryOf(const QSqlQuery& q) {
    PictureCatalogue::Delivery d;
    d.picture = q.value(0).toLongLong();
    d.target = q.value(1).toString();
    d.folder = q.value(2).toString();
    d.remoteName = q.value(3).toString();
    const int state = q.value(4).toInt();
    d.tries = q.value(5).toInt();
    d.lastError = q.value(6).toString();
    d.nextTry = timeOf(q.value(7));
    d.delivered = timeOf(q.value(8));
    if (d.picture <= 0 || d.target.isEmpty() || d.remoteName.isEmpty() || state < 0 || state > 2)
        return std::nullopt;
    d.state = static_cast<PictureCatalogue::State>(state);
    return d;
}

// The rows of one table: a walk of the table, and where that breaks off, the row ids an index
// still knows, each row then read on its own. True when the walk read every row and each made
// sense.
template <typename Row>
bool readTable(QSqlDatabase& db, const QString& columns, const QString& table, const QString& index,
               const std::function<std::optional<Row>(const QSqlQuery&)>& rowOf, QList<Row>& rows) {
    const int rowidColumn = int(columns.count(u',')) + 1;
    std::set<qint64> read;
    bool complete = false;
    {
        QSqlQuery walk(db);
        walk.setForwardOnly(true);
        if (walk.exec(QStringLiteral("SELECT %1, rowid FROM %2 NOT INDEXED").arg(columns, table))) {
            complete = true;
            while (walk.next()) {
                read.insert(walk.value(rowidColumn).toLongLong());
                if (auto r = rowOf(walk))
                    rows << *r;
                else
                    complete = false;
            }
            complete = complete && !walk.lastError().isValid();
        }
    }
    if (complete)
        return true;
    QList<qint64> known;
    {
        QSqlQuery ids(db);
        ids.setForwardOnly(true);
        if (ids.exec(QStringLiteral("SELECT rowid FROM %1 INDEXED BY %2").arg(table, index)))
            while (ids.next())
                if (!read.count(ids.value(0).toLongLong()))
                    known << ids.value(0).toLongLong();
    }
    for (qint64 id : known) {
        QSqlQuery row(db);
        row.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(columns, table));
        row.addBindValue(id);
        if (row.exec() && row.next())
            if (auto r = rowOf(row))
                rows << *r;
    }
    return false;
}

} // namespace

CatalogueSalvage::Result CatalogueSalvage::read(const QString& filePath) {
    Result result;
    const QString connection = salvageConnectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(filePath);
        // Read-only: a closing connection does not even fold the log into the damaged file.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            result.picturesComplete = readTable<PictureCatalogue::Picture>(
                db, QStringLiteral("id, path, taken, size, camera, trigger"),
                QStringLiteral("pictures"), QStringLiteral("pictures_taken"), pictureOf,
                result.pictures);
            result.deliveriesComplete = readTable<PictureCatalogue::Delivery>(
                db,
                QStringLiteral("picture, target, folder, remote_name, state, tries, last_error, "
                               "next_try, delivered"),
                QStringLiteral("deliveries"), QStringLiteral("sqlite_autoindex_deliveries_1"),
                deliveryOf, result.deliveries);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return result;
}
