#pragma once

#include <QString>
#include <stdexcept>

// An error that travels to a handler which reports it as "Desc: … Src: … In: …". A Failure
// never leaves an event-loop entry (a slot, a timer, an event handler): the entry that runs the
// procedure catches it and reports it in the form the procedure calls for.
class Failure : public std::runtime_error {
public:
    Failure(QString description, QString source = QStringLiteral("Lumivo"))
        : std::runtime_error(description.toStdString()), description_(std::move(description)),
          source_(std::move(source)) {}

    const QString& description() const { return description_; }
    const QString& source() const { return source_; }

    // The message-box text of a failure caught in `procedure`.
    QString report(const QString& procedure) const {
        return QStringLiteral("Desc: ") + description_ + QStringLiteral("\r\nSrc: ") + source_ +
               QStringLiteral("\r\nIn: ") + procedure;
    }

    // The standard texts of the two errors that number conversion and unscrambling raise.
    static Failure overflow() { return Failure(QStringLiteral("Overflow")); }
    static Failure typeMismatch() { return Failure(QStringLiteral("Type mismatch")); }

private:
    QString description_;
    QString source_;
};
