# In the build tree the help page lies in Help/ beside the executable, where the Help menu entry
# looks first; an installation keeps it with the documentation, where the entry looks next.
include(GNUInstallDirs)
set(LUMIVO_HELP_SOURCE ${CMAKE_CURRENT_LIST_DIR}/help/lumivohelp.html)
set(LUMIVO_HELP_BUILT ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Help/lumivohelp.html)
add_custom_command(
    OUTPUT ${LUMIVO_HELP_BUILT}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${LUMIVO_HELP_SOURCE} ${LUMIVO_HELP_BUILT}
    DEPENDS ${LUMIVO_HELP_SOURCE}
    COMMENT "Copying the help page next to the program"
    VERBATIM)
add_custom_target(lumivo_help ALL DEPENDS ${LUMIVO_HELP_BUILT})
install(FILES ${LUMIVO_HELP_SOURCE} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/lumivo)
# Building only the program still brings its help page along.
if(TARGET lumivo)
    add_dependencies(lumivo lumivo_help)
endif()
