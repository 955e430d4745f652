# tavlin_add_qtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
# One QtTest program registered with CTest, headless, with the golden-file
# directory and the program directory passed in as compile definitions. The test is labelled
# with its area (the directory under tests/, e.g. "store") and built by the target
# tests_<area>, so that one area can be built and run alone:
#   cmake --build build --target tests_store && ctest --test-dir build -L store
function(tavlin_add_qtest name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt::Test tavlin_test_support ${T_LIBS})
    target_compile_definitions(${name} PRIVATE
        TAVLIN_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
        TAVLIN_APP_DIR="${TAVLIN_APP_DIR}"
        TAVLIN_BINARY_DIR="${CMAKE_BINARY_DIR}")
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0:detect_odr_violation=0;UBSAN_OPTIONS=print_stacktrace=1")
    cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME area)
    set(labels ${area} ${T_LABELS})
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
    if(NOT TARGET tests_${area})
        add_custom_target(tests_${area})
    endif()
    add_dependencies(tests_${area} ${name})
endfunction()
