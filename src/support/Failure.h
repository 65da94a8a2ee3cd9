#pragma once

#include <QString>
#include <stdexcept>

// An error that travels to a handler which reports it as "Desc: … Src: … In: …".
class Failure : public std::runtime_error {
public:
    Failure(QString description, QString source = QStringLiteral("Lumivo"))
        : std::runtime_error(description.toStdString()), description_(std::move(description)),
          source_(std::move(source)) {}

    const QString& description() const { return description_; }
    const QString& source() const { return source_; }

    // The standard texts of the two errors that number conversion and unscrambling raise.
    static Failure overflow() { return Failure(QStringLiteral("Overflow")); }
    static Failure typeMismatch() { return Failure(QStringLiteral("Type mismatch")); }

private:
    QString description_;
    QString source_;
};
