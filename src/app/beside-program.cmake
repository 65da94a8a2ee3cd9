# Files the built program finds beside itself. Building only the program brings them along.
include(GNUInstallDirs)

# Copies `source` to `relative` under the program's folder whenever it changes.
function(lumivo_beside_program target source relative comment)
    set(built ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${relative})
    add_custom_command(
        OUTPUT ${built}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${built}
        DEPENDS ${source}
        COMMENT ${comment}
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${built})
    add_dependencies(lumivo ${target})
endfunction()

# In the build tree the help page lies in Help/ beside the executable, where the Help menu entry
# looks first; an installation keeps it with the documentation, where the entry looks next.
set(LUMIVO_HELP_SOURCE ${CMAKE_CURRENT_LIST_DIR}/help/lumivohelp.html)
lumivo_beside_program(lumivo_help ${LUMIVO_HELP_SOURCE} Help/lumivohelp.html
    "Copying the help page next to the program")
install(FILES ${LUMIVO_HELP_SOURCE} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/lumivo)

# The built program is a portable copy: the marker beside it makes it keep its files in its
# own folder. An installation has no marker and keeps them in the user's XDG directory.
set(LUMIVO_PORTABLE_TEXT ${CMAKE_CURRENT_BINARY_DIR}/lumivo.portable)
file(WRITE ${LUMIVO_PORTABLE_TEXT}
    "This folder holds a portable Lumivo: it keeps its settings, log and pictures here.\n")
lumivo_beside_program(lumivo_portable ${LUMIVO_PORTABLE_TEXT} lumivo.portable
    "Marking the built program as portable")
