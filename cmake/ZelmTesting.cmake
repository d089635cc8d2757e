# zelm_add_test(<name> LABEL <area> SOURCES ... [LIBS ...] [GUI])
#
# One GoogleTest executable, run by CTest as one test labelled by area (ctest -L <area>). The target
# zelm_tests_<area> builds the executables of an area alone (CI builds the framework's that way under
# ThreadSanitizer, without the GUI programs).
# GUI tests bring their own main (zelm_juce_test_main) that sets up the toolkit's message thread;
# the test script runs them under Xvfb.

find_package(GTest REQUIRED)

# Test code compiles unoptimised in Debug, where the framework has -O1: a batch of test sources then
# compiles about three times as fast, while the time of a run goes on in the framework they call. The
# donors of the precompiled headers compile the same way, or GCC would refuse their headers.
#
# Of the undefined-behaviour checks, test code leaves out those on every pointer use (alignment, null,
# pointer overflow), which took a third of a batch's compile time: a null pointer that test code
# follows still stops the run with the sanitizer's report of the signal and its stack, x86-64 reads
# misaligned data as such, and the framework's own units keep every check.
function(_zelm_test_code_options target)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
    if("undefined" IN_LIST ZELM_SANITIZE)
        target_compile_options(${target} PRIVATE -fno-sanitize=alignment,null,pointer-overflow)
    endif()
endfunction()

# Precompiled headers that the test executables share. A header is reused only by targets compiled
# with the same definitions, so there is one donor per kind of test: the schemas alone, the framework
# (which brings Poco's definitions) and the toolkit on top of the framework. Donors are executables so
# that their code model matches the tests'.
set(_zelm_pch_source "${CMAKE_CURRENT_LIST_DIR}/PrecompiledHeaderDonor.cpp")
function(_zelm_pch_donor name)
    add_executable(${name} "${_zelm_pch_source}")
    _zelm_test_code_options(${name})
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock)
endfunction()
_zelm_pch_donor(zelm_test_pch_schema protobuf::libprotobuf)
target_precompile_headers(zelm_test_pch_schema PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
_zelm_pch_donor(zelm_test_pch_framework Poco::Foundation)
target_precompile_headers(zelm_test_pch_framework PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
_zelm_pch_donor(zelm_test_pch_toolkit zelm_juce Poco::Foundation)
target_precompile_headers(zelm_test_pch_toolkit PRIVATE
    <juce_gui_basics/juce_gui_basics.h> <gtest/gtest.h> <gmock/gmock.h>)

# Which donor a test reuses, by the first of its libraries found here (none: no precompiled header).
set(_zelm_pch_for_zelm_shell zelm_test_pch_toolkit)
set(_zelm_pch_for_zelm_usbboot zelm_test_pch_toolkit)
set(_zelm_pch_for_corvane zelm_test_pch_framework)
set(_zelm_pch_for_zelm_protocol zelm_test_pch_schema)

# Under ThreadSanitizer every test reads the one suppression file, tests/tsan.supp, which says why each
# entry is there. ENVIRONMENT_MODIFICATION leaves a test's own ENVIRONMENT as it is. Tests added with
# add_test rather than zelm_add_test call this themselves.
set(ZELM_TSAN_SUPPRESSIONS "${PROJECT_SOURCE_DIR}/tests/tsan.supp")
function(zelm_use_sanitizer_suppressions)
    if("thread" IN_LIST ZELM_SANITIZE)
        set_property(TEST ${ARGN} APPEND PROPERTY
            ENVIRONMENT_MODIFICATION "TSAN_OPTIONS=set:suppressions=${ZELM_TSAN_SUPPRESSIONS}")
    endif()
endfunction()

# Sources per compiled batch of a test executable (0: the whole executable in one, which shows every
# clash of local names at once).
# Each batch parses the framework's headers again (about 20 s under the sanitizers), so batches are
# large; 32 rather than 16 took a fifth off the compile time of the bank tests.
set(ZELM_TEST_UNITY_BATCH_SIZE 32 CACHE STRING "Sources per unity batch of a test executable")

# A batch of test sources under the sanitizers takes up to about 3 GB to compile; on a small machine
# Ninja's default of two jobs more than cores could run out of memory, so these compile in a pool
# sized by the memory there is.
cmake_host_system_information(RESULT _zelm_free_megabytes QUERY AVAILABLE_PHYSICAL_MEMORY)
math(EXPR _zelm_test_compile_jobs "${_zelm_free_megabytes} / 3000")
if(_zelm_test_compile_jobs LESS 1)
    set(_zelm_test_compile_jobs 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS zelm_test_compile=${_zelm_test_compile_jobs})

function(zelm_add_test name)
    cmake_parse_arguments(T "GUI" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT T_LABEL)
        message(FATAL_ERROR "zelm_add_test(${name}): LABEL is required")
    endif()
    # The timeout only catches a hang: a sanitized executable of many cases on a loaded two-core
    # machine takes minutes.
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 900)
    endif()
    add_executable(${name} ${T_SOURCES})
    zelm_warnings(${name})
    _zelm_test_code_options(${name})
    # Compiled in batches, as the framework is: a test source spends most of its time in the model's
    # headers. Names local to a test source (unnamed namespaces, file-scope aliases) must therefore
    # differ from those of the other sources of its executable.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZELM_TEST_UNITY_BATCH_SIZE}
        JOB_POOL_COMPILE zelm_test_compile)
    # GCC warns of a fixture in an unnamed namespace as the base of a test class only where the
    # fixture comes from an included file, which is how a batch takes in each source.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
    if(T_GUI)
        target_link_libraries(${name} PRIVATE zelm_juce_test_main)
    else()
        target_link_libraries(${name} PRIVATE zelm_test_main)
    endif()
    foreach(library IN LISTS T_LIBS)
        if(DEFINED _zelm_pch_for_${library})
            target_precompile_headers(${name} REUSE_FROM ${_zelm_pch_for_${library}})
            break()
        endif()
    endforeach()
    # One CTest entry per executable: a sanitized process start costs more than most cases take.
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
    # Half a minute before the timeout a hung process prints its threads' stacks (tests/support/TestMain).
    math(EXPR hang_seconds "${T_TIMEOUT} - 30")
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION "ZELM_TEST_HANG_SECONDS=set:${hang_seconds}")
    zelm_use_sanitizer_suppressions(${name})

    if(NOT TARGET zelm_tests_${T_LABEL})
        add_custom_target(zelm_tests_${T_LABEL})
    endif()
    add_dependencies(zelm_tests_${T_LABEL} ${name})
endfunction()

# Every .cpp in the calling folder and its topic subfolders (those without a CMakeLists.txt of their own).
function(_zelm_test_folder_sources out)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    file(GLOB_RECURSE own_lists RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
    foreach(list_file IN LISTS own_lists)
        get_filename_component(dir "${list_file}" DIRECTORY)
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
    endforeach()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# zelm_add_test_folder(<name> LABEL <area> [LIBS ...] [GUI]): one test executable of every .cpp in the
# calling folder and its topic subfolders, so a new test file joins by existing.
function(zelm_add_test_folder name)
    _zelm_test_folder_sources(sources)
    if(NOT sources)
        return()
    endif()
    zelm_add_test(${name} SOURCES ${sources} ${ARGN})
    target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()

# zelm_join_test_folder(<name>): the tests of the calling folder join the executable <name> of a folder
# added before it (folders are added in name order), with its label and libraries. For an area of few
# tests that another's executable already links everything for: one more executable would cost a link
# in every preset.
function(zelm_join_test_folder name)
    if(NOT TARGET ${name})
        message(FATAL_ERROR "zelm_join_test_folder(${name}): no such test executable added before ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    _zelm_test_folder_sources(sources)
    target_sources(${name} PRIVATE ${sources})
    target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()
