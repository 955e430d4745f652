# The Debian package (cpack -G DEB, see scripts/package), made when configured with
# -DTAVLIN_PACKAGE=ON. The program directory ${TAVLIN_APP_DIR} goes to /usr/lib/tavlin as it is
# laid out by the build, without anything a run of the program may have left there; the
# launcher /usr/bin/tavlin starts it in a per-user working directory.
option(TAVLIN_PACKAGE "Install rules, desktop icon and CPack settings of the Debian package" OFF)
if(NOT TAVLIN_PACKAGE)
    return()
endif()

include(GNUInstallDirs)
set(TAVLIN_PACKAGE_APP_DIR lib/tavlin)
set(TAVLIN_PACKAGE_MAINTAINER "TAVLIN maintainers <maintainers@tavlin.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

# Programs: through install(TARGETS) so that they are stripped and lose their build paths.
install(TARGETS tavlin device-sim tavlin-dbcopy RUNTIME DESTINATION ${TAVLIN_PACKAGE_APP_DIR})

# Data files and catalogs. User data is excluded by name in case the program was run here.
install(DIRECTORY ${TAVLIN_APP_DIR}/
    DESTINATION ${TAVLIN_PACKAGE_APP_DIR}
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE
    PATTERN "tavlin" EXCLUDE
    PATTERN "device-sim" EXCLUDE
    PATTERN "tavlin-dbcopy" EXCLUDE
    PATTERN "config.ini" EXCLUDE
    PATTERN "simsun.ttc" EXCLUDE
    PATTERN "log" EXCLUDE
    PATTERN "reports" EXCLUDE
    PATTERN "info.sqlite*" EXCLUDE
    PATTERN "*.lock" EXCLUDE
    PATTERN "*.jpg" EXCLUDE
    PATTERN "*.before-sim" EXCLUDE)

# The build keeps the first config.ini it copied (a developer may have edited it); the package
# ships the current one.
install(FILES ${PROJECT_SOURCE_DIR}/install/config.ini DESTINATION ${TAVLIN_PACKAGE_APP_DIR})

# simsun.ttc: when the font it was copied from belongs to a Debian package, a link to that file
# and a dependency on the package, so the font is not carried twice and gets Debian's updates.
set(TAVLIN_FONT_PACKAGE "")
if(TAVLIN_FORM_FONT AND EXISTS "${TAVLIN_FORM_FONT}")
    execute_process(COMMAND dpkg-query -S "${TAVLIN_FORM_FONT}"
        OUTPUT_VARIABLE font_owner RESULT_VARIABLE font_owner_status
        ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(font_owner_status EQUAL 0 AND font_owner MATCHES "^([a-z0-9.+-]+)(:[a-z0-9]+)?: ")
        set(TAVLIN_FONT_PACKAGE ${CMAKE_MATCH_1})
    endif()
endif()
if(TAVLIN_FONT_PACKAGE)
    set(font_link ${CMAKE_BINARY_DIR}/packaging/simsun.ttc)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
    file(REMOVE ${font_link})
    file(CREATE_LINK ${TAVLIN_FORM_FONT} ${font_link} SYMBOLIC)
    install(FILES ${font_link} DESTINATION ${TAVLIN_PACKAGE_APP_DIR})
else()
    install(FILES ${TAVLIN_APP_DIR}/simsun.ttc DESTINATION ${TAVLIN_PACKAGE_APP_DIR} OPTIONAL)
endif()

install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/tavlin DESTINATION ${CMAKE_INSTALL_BINDIR})
# The clinic's one-time move onto the server, on the PATH beside the launcher.
if(TARGET tavlin-dbcopy)
    set(dbcopy_link ${CMAKE_BINARY_DIR}/packaging/tavlin-dbcopy)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
    file(REMOVE ${dbcopy_link})
    file(CREATE_LINK ../lib/tavlin/tavlin-dbcopy ${dbcopy_link} SYMBOLIC)
    install(FILES ${dbcopy_link} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tavlin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavlin)

# Desktop icon: the program's own main.ico as PNG, made by a small Qt step.
add_executable(tavlin_icon_png ${PROJECT_SOURCE_DIR}/packaging/iconpng.cpp)
target_link_libraries(tavlin_icon_png PRIVATE Qt::Gui)
set(TAVLIN_ICON_SIZE 64)
set(TAVLIN_ICON_PNG ${CMAKE_BINARY_DIR}/packaging/tavlin.png)
add_custom_command(OUTPUT ${TAVLIN_ICON_PNG}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:tavlin_icon_png> ${TAVLIN_APP_DIR}/main.ico ${TAVLIN_ICON_PNG} ${TAVLIN_ICON_SIZE}
    DEPENDS tavlin_icon_png ${TAVLIN_APP_DIR}/main.ico
    COMMENT "Making the desktop icon from main.ico"
    VERBATIM)
add_custom_target(tavlin_desktop_icon ALL DEPENDS ${TAVLIN_ICON_PNG})
add_dependencies(tavlin_desktop_icon tavlin_program_files)
install(FILES ${TAVLIN_ICON_PNG}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${TAVLIN_ICON_SIZE}x${TAVLIN_ICON_SIZE}/apps)

# The check of a made package; skipped (77) while the build directory holds none.
if(TAVLIN_BUILD_TESTS)
    add_test(NAME package_check
        COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package/check-package.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(package_check PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 300
        ENVIRONMENT TAVLIN_PACKAGE_QT=${QT_VERSION_MAJOR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavlin)
set(CPACK_PACKAGE_VENDOR "TAVLIN")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TAVLIN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "data management of a pelvic-floor surface-EMG assessment device")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TAVLIN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The summary line comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the long text.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Keeps patient records, downloads a finished assessment from the device over
a serial port and turns it into a Word (DOCX) report with scores and two EMG
trace charts; lists, previews, prints and deletes reports.

Start it with the command tavlin: each user gets a working directory under
~/.local/share/tavlin for config.ini, the database, logs and reports.
The user must be in the group dialout to reach the device.")
# Libraries the programs link come from dpkg-shlibdeps; these are loaded or run at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's SQL drivers are plugins: the SQLite file, and a PostgreSQL server chosen in config.ini.
# Qt's own translations: its dialogs and buttons in the language the catalogs show.
if(QT_VERSION_MAJOR EQUAL 5)
    set(TAVLIN_QT_SQL_PACKAGES "libqt5sql5-sqlite, libqt5sql5-psql, qttranslations5-l10n")
else()
    set(TAVLIN_QT_SQL_PACKAGES "libqt6sql6-sqlite, libqt6sql6-psql, qt6-translations-l10n")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "${TAVLIN_QT_SQL_PACKAGES}, fonts-wqy-zenhei, libreoffice-writer-nogui | libreoffice-writer, python3-uno, cups-client")
if(TAVLIN_FONT_PACKAGE)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${TAVLIN_FONT_PACKAGE}")
endif()
include(CPack)
