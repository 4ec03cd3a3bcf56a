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
    # Run where the compiler ran: a cache that rewrites paths relative to the build folder
    # leaves __FILE__ relative to it, and tests find their fixtures beside their source.
    # Under the sanitizers, leaks are traced through libraries built without frame pointers, so
    # that the start-up allocations of GLib can be told from real leaks (tests/support/lsan.supp).
    set(environment)
    if(NEMBRA_SANITIZE)
        list(APPEND environment ENVIRONMENT
             "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:fast_unwind_on_malloc=0")
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${name} ${environment} ${ARG_PROPERTIES})
endfunction()

# nembra_app_module(<folder> LIBS <lib>...)
# The folder lib/<folder>, either core/<primitive> or features/<feature>/<layer>, as one
# position-independent static library of every .cpp under it, named after the path:
# core/time -> app_core_time, features/voice/application -> app_voice_application. The App
# shared library links every module; tests link the modules they exercise, so one area can be
# built and tested on its own.
function(nembra_app_module folder)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    if(folder MATCHES "^core/([a-z0-9_]+)$")
        set(name app_core_${CMAKE_MATCH_1})
    elseif(folder MATCHES "^features/([a-z0-9_]+)/(domain|data|application|presentation)$")
        set(name app_${CMAKE_MATCH_1}_${CMAKE_MATCH_2})
    else()
        message(FATAL_ERROR "nembra_app_module: ${folder} is neither core/<name> nor "
                            "features/<feature>/<domain|data|application|presentation>")
    endif()
    set(dir ${PROJECT_SOURCE_DIR}/lib/${folder})
    if(NOT IS_DIRECTORY ${dir})
        message(FATAL_ERROR "nembra_app_module: lib/${folder} does not exist")
    endif()
    set_property(GLOBAL APPEND PROPERTY NEMBRA_APP_MODULE_FOLDERS ${folder})
    nembra_glob_sources(sources ${dir})
    if(NOT sources)
        # Headers only so far: keep the name so dependants still link.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_LIBS})
        return()
    endif()
    add_library(${name} STATIC ${sources})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC ON)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY NEMBRA_APP_MODULES ${name})
endfunction()

# nembra_check_app_modules(): stops the configuration when a folder of lib/core/ or a layer
# folder of lib/features/ holds sources but is no module, since its files would never build.
function(nembra_check_app_modules)
    get_property(declared GLOBAL PROPERTY NEMBRA_APP_MODULE_FOLDERS)
    file(GLOB candidates LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR}/lib
         CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/lib/core/* ${PROJECT_SOURCE_DIR}/lib/features/*/*)
    foreach(folder IN LISTS candidates)
        if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/lib/${folder} OR folder IN_LIST declared)
            continue()
        endif()
        file(GLOB_RECURSE sources ${PROJECT_SOURCE_DIR}/lib/${folder}/*.cpp
             ${PROJECT_SOURCE_DIR}/lib/${folder}/*.h)
        if(sources)
            message(FATAL_ERROR "lib/${folder} holds sources but is no module: add "
                                "nembra_app_module(${folder} LIBS ...) to lib/CMakeLists.txt")
        endif()
    endforeach()
endfunction()
