# Reads every include of ortane/, lib/ and host/ under ROOT and reports each one that points up
# the layers:
#   ortane/ knows nothing above it;
#   lib/core/ holds primitives and knows no feature, nor the composition root or the program;
#   a feature's domain/ knows no data/, application/ or presentation/;
#   data/ knows no application/ or presentation/; application/ knows no presentation/;
#   presentation/ knows no data/;
#   nothing in lib/ knows the program in host/, and a feature knows no composition root.
# A feature may use another feature's domain/ and, from application/, its application/.
#
#   cmake -DROOT=<tree> -P include_layering.cmake
# fails when an include points up. With -DEXPECTED=<file> it instead fails unless the upward
# includes found are exactly the "<file>:<line> <include>" lines of that file.

if(NOT ROOT)
    message(FATAL_ERROR "include_layering: give the tree to read with -DROOT=<folder>")
endif()
file(REAL_PATH ${ROOT} ROOT)

# The place of a repository path in the layers: ortane, host, core, app, a feature layer
# (feature:<feature>:<layer>), or other (tools, tests, anything outside).
function(layer_of path out)
    if(path MATCHES "^ortane/")
        set(${out} ortane PARENT_SCOPE)
    elseif(path MATCHES "^host/")
        set(${out} host PARENT_SCOPE)
    elseif(path MATCHES "^lib/core/")
        set(${out} core PARENT_SCOPE)
    elseif(path MATCHES "^lib/features/([^/]+)/(domain|data|application|presentation)/")
        set(${out} "feature:${CMAKE_MATCH_1}:${CMAKE_MATCH_2}" PARENT_SCOPE)
    elseif(path MATCHES "^lib/features/")
        set(${out} "feature:?:?" PARENT_SCOPE)
    elseif(path MATCHES "^lib/")
        set(${out} app PARENT_SCOPE)
    else()
        set(${out} other PARENT_SCOPE)
    endif()
endfunction()

# Why `from` may not include `to`, or empty when it may.
function(refusal from to out)
    set(why "")
    if(from STREQUAL "ortane")
        if(NOT to STREQUAL "ortane")
            set(why "the SIP stack knows nothing above it")
        endif()
    elseif(from STREQUAL "core")
        if(NOT to MATCHES "^(core|ortane)$")
            set(why "lib/core/ knows no feature, composition root or program")
        endif()
    elseif(from MATCHES "^feature:[^:]*:(.*)$")
        set(layer ${CMAKE_MATCH_1})
        if(to MATCHES "^(app|host|other)$")
            set(why "a feature knows no composition root or program")
        elseif(to MATCHES "^feature:[^:]*:(.*)$")
            set(target ${CMAKE_MATCH_1})
            if(layer STREQUAL "domain" AND NOT target STREQUAL "domain")
                set(why "domain/ knows no data/, application/ or presentation/")
            elseif(layer STREQUAL "data" AND target MATCHES "^(application|presentation)$")
                set(why "data/ knows no application/ or presentation/")
            elseif(layer STREQUAL "application" AND target STREQUAL "presentation")
                set(why "application/ knows no presentation/")
            elseif(layer STREQUAL "presentation" AND target STREQUAL "data")
                set(why "presentation/ knows no data/")
            endif()
        endif()
    elseif(from STREQUAL "app")
        if(to MATCHES "^(host|other)$")
            set(why "the App library knows nothing of the program or the tools")
        endif()
    endif()
    set(${out} "${why}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/ortane/*.h ${ROOT}/ortane/*.cpp
     ${ROOT}/lib/*.h ${ROOT}/lib/*.cpp ${ROOT}/host/*.h ${ROOT}/host/*.cpp)
list(SORT sources)

set(found "")
foreach(source IN LISTS sources)
    layer_of(${source} from)
    get_filename_component(folder ${source} DIRECTORY)
    file(STRINGS ${ROOT}/${source} lines)
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
            continue()
        endif()
        set(included ${CMAKE_MATCH_1})
        # Paths from the repository's root, or else beside the including file.
        if(NOT included MATCHES "^(ortane|lib|host|tools|tests|bench|fuzz)/"
           AND EXISTS ${ROOT}/${folder}/${included})
            file(REAL_PATH ${ROOT}/${folder}/${included} absolute)
            file(RELATIVE_PATH included ${ROOT} ${absolute})
        elseif(NOT included MATCHES "^(ortane|lib|host|tools|tests|bench|fuzz)/")
            continue()
        endif()
        layer_of(${included} to)
        refusal(${from} ${to} why)
        if(why)
            list(APPEND found "${source}:${number} ${included}")
            message(STATUS "${source}:${number}: includes ${included}: ${why}")
        endif()
    endforeach()
endforeach()

if(EXPECTED)
    file(STRINGS ${EXPECTED} expected REGEX "^[^#]")
    list(SORT expected)
    if(NOT found STREQUAL expected)
        string(REPLACE ";" "\n  " found_text "${found}")
        string(REPLACE ";" "\n  " expected_text "${expected}")
        message(FATAL_ERROR "upward includes found:\n  ${found_text}\nexpected:\n  ${expected_text}")
    endif()
elseif(found)
    list(LENGTH found count)
    message(FATAL_ERROR "${count} include(s) point up the layers; see above")
endif()
