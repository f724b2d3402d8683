# What the packages install. The workstation and orvek-tool go to bin/; the
# helper processes they start go to lib/orvek-psi/, the default templates to
# share/orvek-psi/ (the programs look beside themselves first, then there).
# Rules that name no component fall into the main package (orvek-psi).
include(GNUInstallDirs)
set(orvek_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(orvek_generated ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS orvek-psi orvek-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT orvek-psi)
install(TARGETS orvek-pdf orvek-workbook-reader RUNTIME DESTINATION lib/orvek-psi COMPONENT orvek-psi)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/PATTERNS DESTINATION ${CMAKE_INSTALL_DATADIR}/orvek-psi COMPONENT orvek-psi)
install(FILES ${orvek_packaging}/orvek-psi.desktop RENAME ru.orvek.psi.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT orvek-psi)
install(FILES ${orvek_packaging}/orvek-psi.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT orvek-psi)
install(FILES ${orvek_packaging}/orvek-psi.metainfo.xml RENAME ru.orvek.psi.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT orvek-psi)

install(TARGETS relay-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT relay-sim)

# Manual pages and the documents Debian asks of every package, compressed as
# its policy wants (gzip -9n: no name or time stamp inside).
find_program(ORVEK_GZIP gzip REQUIRED)
function(orvek_gzipped source output)
  add_custom_command(OUTPUT ${output} DEPENDS ${source}
                     COMMAND ${ORVEK_GZIP} -9nc ${source} > ${output} VERBATIM)
  set_property(GLOBAL APPEND PROPERTY ORVEK_PACKAGING_FILES ${output})
endfunction()

configure_file(${orvek_packaging}/changelog.in ${orvek_generated}/changelog @ONLY)
orvek_gzipped(${orvek_generated}/changelog ${orvek_generated}/changelog.gz)
foreach(page orvek-psi.1 orvek-tool.1 orvek-overview.1 relay-sim.1)
  configure_file(${orvek_packaging}/${page}.in ${orvek_generated}/${page} @ONLY)
  orvek_gzipped(${orvek_generated}/${page} ${orvek_generated}/${page}.gz)
endforeach()
get_property(packaging_files GLOBAL PROPERTY ORVEK_PACKAGING_FILES)
add_custom_target(packaging-files ALL DEPENDS ${packaging_files})

install(FILES ${orvek_generated}/orvek-psi.1.gz ${orvek_generated}/orvek-tool.1.gz ${orvek_generated}/orvek-overview.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT orvek-psi)
install(FILES ${orvek_generated}/relay-sim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT relay-sim)
foreach(pair "orvek-psi;orvek-psi" "relay-sim;orvek-relay-sim")
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${orvek_packaging}/copyright ${orvek_generated}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
