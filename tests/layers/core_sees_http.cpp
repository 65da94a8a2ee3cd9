// Compiled with the engine's flags: the station's modules sit above it, the web server among them.
#include "http/HttpServer.h"
