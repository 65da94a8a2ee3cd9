// The picture catalogue's costs: the rows of one capture, opening a catalogue of a million
// pictures, and the newest pictures for the web page's list from it.
//   build/bin/catalogue_bench [--benchmark_filter=…]
#include "catalogue/PictureCatalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

QList<PictureCatalogue::Delivery> twoTargets() {
    PictureCatalogue::Delivery ftp, sftp;
    ftp.target = QStringLiteral("ftp.example.com");
    ftp.remoteName = QStringLiteral("shot.jpg");
    sftp.target = QStringLiteral("sftp://archive");
    sftp.remoteName = QStringLiteral("shot.jpg");
    return {ftp, sftp};
}

// One capture: its picture with two deliveries, then one delivery marked delivered.
void BM_CaptureRows(benchmark::State& state) {
    QTemporaryDir dir;
    PictureCatalogue c(dir.filePath(QStringLiteral("pictures.sqlite")), {});
    const auto deliveries = twoTargets();
    qint64 n = 0;
    for (auto _ : state) {
        const QDateTime now = QDateTime::currentDateTime();
        const auto id = c.addPicture({0, QStringLiteral("/img/shot%1.jpg").arg(++n), now, 250000,
                                      QStringLiteral("cam"), QStringLiteral("countdown")},
                                     deliveries);
        c.markDelivered(*id, QStringLiteral("ftp.example.com"), now);
    }
}
BENCHMARK(BM_CaptureRows)->Unit(benchmark::kMicrosecond);

// A catalogue of a million pictures (each delivered to one target), made once.
const QString& millionFile() {
    static QTemporaryDir dir;
    static const QString file = [] {
        const QString path = dir.filePath(QStringLiteral("pictures.sqlite"));
        { PictureCatalogue c(path, {}); }
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        db.open();
        db.transaction();
        QSqlQuery p(db), d(db);
        p.prepare(QStringLiteral("INSERT INTO pictures (path, taken, size, camera, trigger) VALUES "
                                 "(?, ?, 250000, 'cam', 'countdown')"));
        d.prepare(
            QStringLiteral("INSERT INTO deliveries (picture, target, folder, remote_name, state, "
                           "tries, delivered) VALUES (?, 'ftp.example.com', '', ?, 1, 1, ?)"));
        const qint64 t0 = QDateTime::currentMSecsSinceEpoch() - 1'000'000'000;
        for (int i = 1; i <= 1'000'000; ++i) {
            const QString name = QStringLiteral("shot%1.jpg").arg(i);
            p.addBindValue(QStringLiteral("/img/") + name);
            p.addBindValue(t0 + i * 1000LL);
            p.exec();
            d.addBindValue(i);
            d.addBindValue(name);
            d.addBindValue(t0 + i * 1000LL);
            d.exec();
        }
        db.commit();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("fill"));
        return path;
    }();
    return file;
}

void BM_OpenMillion(benchmark::State& state) {
    const QString& file = millionFile();
    for (auto _ : state) {
        PictureCatalogue c(file, {});
        benchmark::DoNotOptimize(c.queuedCount());
    }
}
BENCHMARK(BM_OpenMillion)->Unit(benchmark::kMillisecond);

void BM_NewestFromMillion(benchmark::State& state) {
    PictureCatalogue c(millionFile(), {});
    for (auto _ : state)
        benchmark::DoNotOptimize(c.newest(100));
}
BENCHMARK(BM_NewestFromMillion)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
