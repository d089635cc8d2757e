# Compiler set-up shared by every target: ccache, sanitizers, warnings.

find_program(ZELM_CCACHE ccache)
if(ZELM_CCACHE)
    # The tests reuse precompiled headers; without this sloppiness ccache refuses to cache any file
    # that includes one, and every test source is compiled again on every build.
    # The base directory is this source root, so that paths below it are hashed relative to the build
    # folder and a clone in another folder (CI's, right after a build of the same code) hits what the
    # earlier build cached. It is this root and no wider folder: ccache then rewrites no path into a
    # neighbouring tree.
    # Relative paths let trees of different content share entries. The direct mode checks only the
    # headers that an earlier compile read, so it would hand a tree with a new header earlier in the
    # search path the object of a tree without it. Every compile therefore also hashes the list of the
    # tree's header and schema names (taken when CMake runs, as it does in every fresh clone): trees
    # whose lists differ share nothing, and a clone of the same code shares everything.
    file(GLOB_RECURSE _zelm_header_names RELATIVE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/*.h"
        "${PROJECT_SOURCE_DIR}/*.hpp" "${PROJECT_SOURCE_DIR}/*.proto")
    list(FILTER _zelm_header_names EXCLUDE REGEX "^build/")
    list(SORT _zelm_header_names)
    list(JOIN _zelm_header_names "\n" _zelm_header_names)
    file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/ccache-header-names.txt" CONTENT "${_zelm_header_names}\n")
    set(_zelm_ccache "${CMAKE_COMMAND}" -E env "CCACHE_SLOPPINESS=pch_defines,time_macros"
        "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" "CCACHE_EXTRAFILES=${PROJECT_BINARY_DIR}/ccache-header-names.txt"
        "${ZELM_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER ${_zelm_ccache})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_zelm_ccache})
endif()

# Objects name the sources relative to the build folder (in debug information and __FILE__), as
# ccache's relative paths do for most of them: the unity batches include their sources by absolute
# path, and objects cached from one clone would otherwise point into that clone. A debugger started in
# the build folder finds the sources. The later map wins for the build folder, which lies below the
# source root.
file(RELATIVE_PATH _zelm_source_from_build "${PROJECT_BINARY_DIR}" "${PROJECT_SOURCE_DIR}")
string(REGEX REPLACE "/$" "" _zelm_source_from_build "${_zelm_source_from_build}")
if(NOT _zelm_source_from_build)
    set(_zelm_source_from_build .)
endif()
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=${_zelm_source_from_build}"
    "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")

# GCC collects its garbage from a heap of a few hundred megabytes on, and the larger batches spent a
# tenth of their compile time collecting. From one gigabyte on they collect a few times, at about the
# same peak of memory.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(--param=ggc-min-expand=100 --param=ggc-min-heapsize=1048576)
endif()

# A semicolon list of sanitizers, e.g. "address;undefined" or "thread".
set(ZELM_SANITIZE "" CACHE STRING "Sanitizers to build every target with")
if(ZELM_SANITIZE)
    list(JOIN ZELM_SANITIZE "," _zelm_sanitizers)
    add_compile_options(-fsanitize=${_zelm_sanitizers} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${_zelm_sanitizers})
    if("undefined" IN_LIST ZELM_SANITIZE)
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
    # Sanitized code at -O0 makes the test run needlessly slow. Line tables alone (-g1) are all the
    # sanitizers' reports need, inlined frames included, and the framework compiles about a fifth
    # faster than with full debug information; -g adds the variables a debugger shows.
    set(ZELM_DEBUG_INFO "-g1" CACHE STRING "Debug information of the sanitized builds: -g1 or -g")
    set(CMAKE_C_FLAGS_DEBUG "-O1 ${ZELM_DEBUG_INFO}")
    set(CMAKE_CXX_FLAGS_DEBUG "-O1 ${ZELM_DEBUG_INFO}")
endif()

# Linking the sanitized test executables with GNU ld takes a good part of a build on two cores; lld
# (from the Debian package lld, which scripts/install-deps installs) links them several times faster.
# Without it the compiler's default linker is used.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ZELM_HAVE_LLD)
if(ZELM_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
endif()

# Warnings for the project's own targets (not for the toolkit's module sources nor the generated
# protocol messages). Beyond -Wall -Wextra: a local or parameter named like a member (read where the
# member was meant), a polymorphic class without a virtual destructor, an overload that hides a base's
# virtual function of the same name (often an override whose signature drifted), and a fall-through
# between case labels without [[fallthrough]]. The two about classes are C++'s only.
function(zelm_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow
        "$<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor;-Woverloaded-virtual>" -Wimplicit-fallthrough)
endfunction()

# Adds each listed folder that has a CMakeLists.txt.
function(zelm_add_subdirectories_if_present)
    foreach(dir IN LISTS ARGN)
        if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()

# Adds every folder below this one that has a CMakeLists.txt, so that a new area joins the build by
# existing. Such folders never add subfolders of their own.
function(zelm_add_all_subdirectories)
    file(GLOB_RECURSE lists RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
    list(SORT lists)
    foreach(list_file IN LISTS lists)
        get_filename_component(dir "${list_file}" DIRECTORY)
        add_subdirectory(${dir})
    endforeach()
endfunction()
