# zelm_add_test(<name> LABEL <area> SOURCES ... [LIBS ...] [GUI])
#
# One GoogleTest executable, run by CTest as one test labelled by area (ctest -L <area>).
# GUI tests bring their own main (zelm_juce_test_main) that sets up the toolkit's message thread;
# the test script runs them under Xvfb.

find_package(GTest REQUIRED)

function(zelm_add_test name)
    cmake_parse_arguments(T "GUI" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT T_LABEL)
        message(FATAL_ERROR "zelm_add_test(${name}): LABEL is required")
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_executable(${name} ${T_SOURCES})
    zelm_warnings(${name})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
    if(T_GUI)
        target_link_libraries(${name} PRIVATE zelm_juce_test_main)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    # One CTest entry per executable: a sanitized process start costs more than most cases take.
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
endfunction()

# zelm_add_test_folder(<name> LABEL <area> [LIBS ...] [GUI]): one test executable of every .cpp in the
# calling folder, so a new test file joins by existing.
function(zelm_add_test_folder name)
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    if(NOT sources)
        return()
    endif()
    zelm_add_test(${name} SOURCES ${sources} ${ARGN})
    target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()
