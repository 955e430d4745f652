# The Debian packages (cpack -G DEB, see scripts/package), made when configured with
# -DTAVLIN_PACKAGE=ON: tavlin (programs and catalogs in /usr/lib/tavlin, data files in
# /usr/share/tavlin, the launcher /usr/bin/tavlin that starts the program in a per-user working
# directory, manual pages, guides, icons) and tavlin-tools (the device simulator).
option(TAVLIN_PACKAGE "Install rules, desktop icon and CPack settings of the Debian package" OFF)
if(NOT TAVLIN_PACKAGE)
    return()
endif()

include(GNUInstallDirs)
set(TAVLIN_PACKAGE_APP_DIR lib/tavlin)
set(TAVLIN_PACKAGE_DATA_DIR ${CMAKE_INSTALL_DATADIR}/tavlin)
set(TAVLIN_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tavlin)
set(TAVLIN_PACKAGE_MAINTAINER "TAVLIN maintainers <maintainers@tavlin.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(TAVLIN_PACKAGE_RELEASE 2)
set(TAVLIN_PACKAGE_VERSION ${PROJECT_VERSION}-${TAVLIN_PACKAGE_RELEASE})
set(TAVLIN_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${TAVLIN_PACKAGING_OUT})

# Two packages: "program" is the clinic's tavlin, "tools" the device simulator (tavlin-tools)
# for trying the program without a device.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME program)

# The changelog's newest entry must be the version being packaged.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^tavlin \\(${TAVLIN_PACKAGE_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog starts with \"${changelog_head}\": add an entry for ${TAVLIN_PACKAGE_VERSION}")
endif()

# Programs: through install(TARGETS) so that they are stripped and lose their build paths. The
# catalogs stay beside the executable, where the program looks for them.
install(TARGETS tavlin tavlin-dbcopy RUNTIME DESTINATION ${TAVLIN_PACKAGE_APP_DIR} COMPONENT program)
install(TARGETS device-sim RUNTIME DESTINATION ${TAVLIN_PACKAGE_APP_DIR} COMPONENT tools)
# The compilers' version notes (.comment) are of no use in a package; Debian's own tools drop
# them too.
foreach(program_component tavlin:program tavlin-dbcopy:program device-sim:tools)
    string(REPLACE ":" ";" program_component ${program_component})
    list(GET program_component 0 program)
    list(GET program_component 1 component)
    install(CODE "execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TAVLIN_PACKAGE_APP_DIR}/${program}\" COMMAND_ERROR_IS_FATAL ANY)"
        COMPONENT ${component})
endforeach()
install(DIRECTORY ${TAVLIN_APP_DIR}/en_US ${TAVLIN_APP_DIR}/zh_CN
    DESTINATION ${TAVLIN_PACKAGE_APP_DIR} COMPONENT program
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    FILES_MATCHING PATTERN "*.mo")

# Data files (images, templates, font): /usr/share/tavlin, linked into each user's working
# directory by the launcher. Anything a run of the program may have left in the build's
# program directory is excluded by name.
install(DIRECTORY ${TAVLIN_APP_DIR}/
    DESTINATION ${TAVLIN_PACKAGE_DATA_DIR} COMPONENT program
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE
    PATTERN "tavlin" EXCLUDE
    PATTERN "device-sim" EXCLUDE
    PATTERN "tavlin-dbcopy" EXCLUDE
    PATTERN "en_US" EXCLUDE
    PATTERN "zh_CN" EXCLUDE
    PATTERN "doc" EXCLUDE
    PATTERN "config.ini" EXCLUDE
    PATTERN "simsun.ttc" EXCLUDE
    PATTERN "log" EXCLUDE
    PATTERN "reports" EXCLUDE
    PATTERN "backup" EXCLUDE
    PATTERN "restored-aside" EXCLUDE
    PATTERN "info.sqlite*" EXCLUDE
    PATTERN "*.lock" EXCLUDE
    PATTERN "*.jpg" EXCLUDE
    PATTERN "*.before-sim" EXCLUDE)

# The build keeps the first config.ini it copied (a developer may have edited it); the package
# ships the current one.
install(FILES ${PROJECT_SOURCE_DIR}/install/config.ini DESTINATION ${TAVLIN_PACKAGE_DATA_DIR} COMPONENT program)

# simsun.ttc: when the font it was copied from belongs to a Debian package, a relative link to
# that file and a dependency on the package, so the font is not carried twice and gets Debian's
# updates.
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
    set(font_link ${TAVLIN_PACKAGING_OUT}/simsun.ttc)
    file(RELATIVE_PATH font_target /usr/${TAVLIN_PACKAGE_DATA_DIR} ${TAVLIN_FORM_FONT})
    file(REMOVE ${font_link})
    file(CREATE_LINK ${font_target} ${font_link} SYMBOLIC)
    install(FILES ${font_link} DESTINATION ${TAVLIN_PACKAGE_DATA_DIR} COMPONENT program)
else()
    install(FILES ${TAVLIN_APP_DIR}/simsun.ttc DESTINATION ${TAVLIN_PACKAGE_DATA_DIR} COMPONENT program OPTIONAL)
endif()

install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/tavlin DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
# The clinic's one-time move onto the server, on the PATH beside the launcher.
set(dbcopy_link ${TAVLIN_PACKAGING_OUT}/tavlin-dbcopy)
file(REMOVE ${dbcopy_link})
file(CREATE_LINK ../lib/tavlin/tavlin-dbcopy ${dbcopy_link} SYMBOLIC)
install(FILES ${dbcopy_link} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tavlin.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)

# Compressed as Debian wants them: gzip -9 without a time stamp.
find_program(TAVLIN_GZIP gzip REQUIRED)
function(tavlin_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND ${TAVLIN_GZIP} -9nc ${source} > ${output}
        DEPENDS ${source}
        VERBATIM)
endfunction()
set(TAVLIN_PACKAGING_FILES "")
foreach(page tavlin.1 tavlin-dbcopy.1)
    tavlin_gzip(${PROJECT_SOURCE_DIR}/packaging/man/${page} ${TAVLIN_PACKAGING_OUT}/${page}.gz)
    list(APPEND TAVLIN_PACKAGING_FILES ${TAVLIN_PACKAGING_OUT}/${page}.gz)
    install(FILES ${TAVLIN_PACKAGING_OUT}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
endforeach()
tavlin_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${TAVLIN_PACKAGING_OUT}/changelog.Debian.gz)
list(APPEND TAVLIN_PACKAGING_FILES ${TAVLIN_PACKAGING_OUT}/changelog.Debian.gz)

# Each package's copyright and changelog; the program's package also carries the guides.
foreach(component_doc program:tavlin tools:tavlin-tools)
    string(REPLACE ":" ";" component_doc ${component_doc})
    list(GET component_doc 0 component)
    list(GET component_doc 1 package)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${TAVLIN_PACKAGING_OUT}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_SOURCE_DIR}/docs/server.md
    DESTINATION ${TAVLIN_PACKAGE_DOC_DIR} COMPONENT program)
# The guide's pictures, at the paths the guide names them by (install/CMakeLists.txt lists them).
foreach(picture ${TAVLIN_GUIDE_PICTURES})
    file(RELATIVE_PATH picture_name ${PROJECT_SOURCE_DIR}/docs ${picture})
    get_filename_component(picture_dir ${picture_name} DIRECTORY)
    install(FILES ${picture} DESTINATION ${TAVLIN_PACKAGE_DOC_DIR}/${picture_dir} COMPONENT program)
endforeach()

# Desktop icons at the theme's usual sizes, drawn by tools/artwork at each size.
set(TAVLIN_ICON_SIZES 16 22 24 32 48 64 128 256)
set(TAVLIN_ICON_DIR ${TAVLIN_PACKAGING_OUT}/icons)
set(TAVLIN_ICON_FILES "")
foreach(size ${TAVLIN_ICON_SIZES})
    list(APPEND TAVLIN_ICON_FILES ${TAVLIN_ICON_DIR}/${size}x${size}/apps/tavlin.png)
endforeach()
add_custom_command(OUTPUT ${TAVLIN_ICON_FILES}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:tavlin_artwork> --icons ${TAVLIN_ICON_DIR} ${TAVLIN_ICON_SIZES}
    DEPENDS tavlin_artwork
    COMMENT "Drawing the desktop icons"
    VERBATIM)
add_custom_target(tavlin_packaging_files ALL DEPENDS ${TAVLIN_ICON_FILES} ${TAVLIN_PACKAGING_FILES})
install(DIRECTORY ${TAVLIN_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor COMPONENT program
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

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
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TAVLIN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TAVLIN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Libraries the programs link come from dpkg-shlibdeps; the rest is loaded or run at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME tavlin)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION science)
# The first line is the summary, the rest the long text.
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
    "data management of a pelvic-floor surface-EMG assessment device
Keeps patient records, downloads a finished assessment from the device over
a serial port and turns it into a Word (DOCX) report with scores and two EMG
trace charts; lists, previews, prints and deletes reports.
.
Start it with the command tavlin: each user gets a working directory under
~/.local/share/tavlin for config.ini, the database, logs and reports.
The user must be in the group dialout to reach the device.")
# Qt's SQL drivers are plugins: the SQLite file, and a PostgreSQL server chosen in config.ini.
# Qt's own translations: its dialogs and buttons in the language the catalogs show.
if(QT_VERSION_MAJOR EQUAL 5)
    set(TAVLIN_QT_SQL_PACKAGES "libqt5sql5-sqlite, libqt5sql5-psql, qttranslations5-l10n")
else()
    set(TAVLIN_QT_SQL_PACKAGES "libqt6sql6-sqlite, libqt6sql6-psql, qt6-translations-l10n")
endif()
# One CJK font package: fonts-noto-cjk gives the form font (simsun.ttc) and the charts' sans
# face; a build without it carries the form font and names no font package.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS
    "${TAVLIN_QT_SQL_PACKAGES}, libreoffice-writer-nogui | libreoffice-writer, python3-uno, cups-client")
if(TAVLIN_FONT_PACKAGE)
    string(APPEND CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS ", ${TAVLIN_FONT_PACKAGE}")
endif()

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME tavlin-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "device simulator for TAVLIN data management
Plays the assessment device on a pseudo-terminal, so that the program's
download, report and preview can be tried or tested without the device.
It prints the terminal's name; put it as COM in the user's config.ini.")
include(CPack)
