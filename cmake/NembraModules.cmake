# Helpers that keep the per-folder CMake files short.

# nembra_glob_sources(<out-var> <dir>...): every .cpp under the given folders.
function(nembra_glob_sources out)
    set(result)
    foreach(dir IN LISTS ARGN)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
        list(APPEND result ${found})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# nembra_add_test_suite(<name> DIRS <dir>... LIBS <lib>...)
# One GoogleTest program per suite, made of every *_test.cpp under DIRS; each test case is
# registered with CTest on its own.
function(nembra_add_test_suite name)
    cmake_parse_arguments(ARG "" "" "DIRS;LIBS;PROPERTIES" ${ARGN})
    set(sources)
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*_test.cpp)
        list(APPEND sources ${found})
    endforeach()
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${name} ${ARG_PROPERTIES})
endfunction()
