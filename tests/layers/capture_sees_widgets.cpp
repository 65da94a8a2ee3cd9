// Compiled with the capture library's flags: Qt Widgets belong to the interface layers.
#include <QtWidgets/QWidget>
