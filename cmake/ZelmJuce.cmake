# zelm_juce: the toolkit's modules compiled once. Linking it gives a target the modules' headers and
# configuration; a JUCE program target additionally comes from juce_add_gui_app.

add_library(zelm_juce STATIC)

# The toolkit's recommended optimisation and debug flags are for its own modules only: passed on, they
# would follow every consumer's own flags and override what its preset chose (in the sanitized Debug
# builds, -g -O0 after -O1 -g1 for the platform layers, the shell, the utility and its tests).
target_link_libraries(zelm_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_recommended_config_flags
    PUBLIC
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

target_compile_definitions(zelm_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# The module units are the largest of the build, and their full debug information makes them slower
# to compile and every program slower to link; line tables are enough for a stack trace through them.
# The option comes from a library linked after the recommended flags, so that it follows their -g.
add_library(zelm_juce_line_tables INTERFACE)
target_compile_options(zelm_juce_line_tables INTERFACE $<$<CONFIG:Debug>:-g1>)
target_link_libraries(zelm_juce PRIVATE zelm_juce_line_tables)

# The toolkit's code is not ours to mend: its module units skip the undefined-behaviour checks, which
# doubled their compile time. The address checks stay, and catch our misuse of its objects.
if("undefined" IN_LIST ZELM_SANITIZE)
    target_compile_options(zelm_juce PRIVATE -fno-sanitize=undefined)
endif()

# Consumers see the same include paths and definitions the modules were compiled with.
target_include_directories(zelm_juce INTERFACE $<TARGET_PROPERTY:zelm_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(zelm_juce INTERFACE $<TARGET_PROPERTY:zelm_juce,COMPILE_DEFINITIONS>)
