# The log and message windows, the About dialog and the caption applier.
list(APPEND LUMIVO_UI_WINDOW_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AboutDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CaptionApplier.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MessageWindow.cpp
)
