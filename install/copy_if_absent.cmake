# cmake -DSOURCE=<file> -DDESTINATION=<file> -P copy_if_absent.cmake
# Copies SOURCE to DESTINATION unless DESTINATION exists; a missing SOURCE is skipped.
if(EXISTS "${DESTINATION}")
    return()
endif()
if(NOT EXISTS "${SOURCE}")
    message(STATUS "${SOURCE} not found: nothing copied")
    return()
endif()
get_filename_component(dir "${DESTINATION}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(COPY_FILE "${SOURCE}" "${DESTINATION}")
