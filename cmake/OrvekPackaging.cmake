# Debian packages by CPack, one per install component: orvek-psi (the
# workstation, orvek-tool, helpers, templates) and orvek-relay-sim (the stand-in
# relay for demonstrations and tests). A component another part of the tree adds
# gets a package of its own, orvek-psi-COMPONENT. scripts/package.sh runs it.
set(ORVEK_PACKAGE_MAINTAINER "Orvek ПСИ <psi@orvek.example>" CACHE STRING "Maintainer of the Debian packages")

# cpack installs what package.sh built; it need not build every target first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvek-psi)
set(CPACK_PACKAGE_VENDOR "Orvek")
set(CPACK_PACKAGE_VERSION ${ORVEK_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${ORVEK_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE "")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORVEK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_ORVEK-PSI_PACKAGE_NAME orvek-psi)
set(CPACK_COMPONENT_ORVEK-PSI_DESCRIPTION "workstation for acceptance tests of GPS/GLONASS trackers
Orvek ПСИ receives the trackers' messages from the relay, counts them per
rack position, records four test phases in an embedded SQLite or a shared
PostgreSQL database and writes the batch reports as HTML and PDF.
.
The package holds the workstation (orvek-psi), the site's command line
(orvek-tool), the PDF renderer, the workbook reader and the default report
templates. Each user's data lives in ~/.local/share/orvek-psi.")
# Loaded at run time, not linked: the database drivers, the windowing system's
# plugins, the browser engine's helper process, the Qt translations and the
# fonts the windows ask for.
set(CPACK_DEBIAN_ORVEK-PSI_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, libqt6webenginecore6-bin, libqt6sql6-psql, qt6-qpa-plugins, qt6-translations-l10n, fonts-dejavu-core | fonts-liberation")
set(CPACK_DEBIAN_ORVEK-PSI_PACKAGE_RECOMMENDS "qt6-wayland, fonts-liberation, orvek-relay-sim")
set(CPACK_DEBIAN_ORVEK-PSI_PACKAGE_SUGGESTS "libqt6sql6-odbc, tdsodbc, postgresql-client")

set(CPACK_DEBIAN_RELAY-SIM_PACKAGE_NAME orvek-relay-sim)
set(CPACK_COMPONENT_RELAY-SIM_DESCRIPTION "stand-in relay server for Orvek ПСИ
relay-sim serves the relay's pipe or network link and sends made-up device
records for a rack, as a site's relay server would: for demonstrations
(orvek-psi --demo) and tests of the workstation.")
set(CPACK_DEBIAN_RELAY-SIM_PACKAGE_SECTION electronics)

include(CPack)
