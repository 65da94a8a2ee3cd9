#include "WebRequest.h"

QByteArray WebRequest::field(const char* name) const {
    for (const RequestHead::Field& f : fields)
        if (qstricmp(f.name.constData(), name) == 0)
            return f.value;
    return {};
}

const char* WebRequest::argument(const char* name) const {
    for (const Argument& a : arguments)
        if (qstricmp(a.name.constData(), name) == 0)
            return a.value ? a.value->constData() : nullptr;
    return nullptr;
}
