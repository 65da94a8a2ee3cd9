# The built program is a portable copy: the marker beside it makes it keep its files in its
# own folder. An installation has no marker and keeps them in the user's XDG directory.
set(LUMIVO_PORTABLE_TEXT ${CMAKE_CURRENT_BINARY_DIR}/lumivo.portable)
file(WRITE ${LUMIVO_PORTABLE_TEXT}
    "This folder holds a portable Lumivo: it keeps its settings, log and pictures here.\n")
set(LUMIVO_PORTABLE_MARKER ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/lumivo.portable)
add_custom_command(
    OUTPUT ${LUMIVO_PORTABLE_MARKER}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${LUMIVO_PORTABLE_TEXT} ${LUMIVO_PORTABLE_MARKER}
    DEPENDS ${LUMIVO_PORTABLE_TEXT}
    COMMENT "Marking the built program as portable"
    VERBATIM)
add_custom_target(lumivo_portable ALL DEPENDS ${LUMIVO_PORTABLE_MARKER})
add_dependencies(lumivo lumivo_portable)
