#pragma once

#include <QByteArray>
#include <QList>

// The parts of a request's head that libmicrohttpd passes on without judging them, checked as
// HTTP/1.1 says (RFC 9112): the request-target in origin or absolute form, field names that
// are tokens, exactly one Host of a valid form, and a body length that only one reading gives.
// A request that fails is answered 400, so no two parsers on its way read it two ways.
class RequestHead {
public:
    struct Field {
        QByteArray name;
        QByteArray value;
    };

    // The request-target as origin form ("/path?query"): itself, or the path and query of an
    // absolute http or https form. Empty for any other form, or for a target with a control
    // character, a space or a fragment.
    static QByteArray originForm(const QByteArray& target);
    // The percent-decoded path of an origin form (what comes before its "?").
    static QByteArray decodedPath(const QByteArray& originForm);

    // Why the header fields make the request malformed; empty when nothing does. `http11`:
    // the request is HTTP/1.1, which must name its Host.
    static QByteArray fieldsProblem(const QList<Field>& fields, bool http11);
};
