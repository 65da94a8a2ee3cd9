#pragma once

#include "PictureCatalogue.h"

#include <QList>
#include <QString>

// What still reads from a damaged catalogue file: every row of the pictures and deliveries that
// SQLite can read, one by one, so that a broken page costs only the rows on it. Rows found
// through an index when the table itself cannot be walked are read by their row id.
class CatalogueSalvage {
public:
    struct Result {
        QList<PictureCatalogue::Picture> pictures;
        QList<PictureCatalogue::Delivery> deliveries;
        // Every row of the table was read (nothing of it is missing from the lists).
        bool picturesComplete = false;
        bool deliveriesComplete = false;
    };

    // Reads `filePath` without changing it; nothing when it is no database at all.
    static Result read(const QString& filePath);
};
