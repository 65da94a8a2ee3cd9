// Compiled with the capture library's flags: the upload library is not among what it links.
#include "ftp/FtpUploader.h"
