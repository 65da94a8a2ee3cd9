#pragma once

#include <QString>

// Text from outside (a peer's user name or command line, a server's reply, serial input) as it
// may stand in the log: every character that a terminal, a pager or a reader splitting on
// Unicode line breaks takes for a control or a new line (C0, DEL, C1, U+2028, U+2029) shows as
// "?", so no one outside can start a line of their own or drive the terminal that shows it.
QString logSafe(QString text);
