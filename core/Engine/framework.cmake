# The audio threads meet at Boost's barrier, which waits through the thread library.
target_link_libraries(${ZELM_LAYER} PUBLIC Boost::thread)

# "Version" shows the build's version and who built it where, taken when the build is configured.
# Only its own source sees them, outside the unity batches, so that another user or machine
# recompiles that one file.
set(ZELM_BUILD_USER "$ENV{USER}")
if(ZELM_BUILD_USER STREQUAL "")
    set(ZELM_BUILD_USER "$ENV{LOGNAME}")
endif()
cmake_host_system_information(RESULT ZELM_BUILD_HOST QUERY HOSTNAME)
# Only what a name holds, so that nothing in them can end the quoted definitions.
string(REGEX REPLACE "[^A-Za-z0-9._-]" "" ZELM_BUILD_USER "${ZELM_BUILD_USER}")
string(REGEX REPLACE "[^A-Za-z0-9._-]" "" ZELM_BUILD_HOST "${ZELM_BUILD_HOST}")
set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/VersionInformation.cpp" PROPERTIES
    SKIP_UNITY_BUILD_INCLUSION ON
    COMPILE_DEFINITIONS "ZELM_BUILD_VERSION=\"${PROJECT_VERSION}\";ZELM_BUILD_USER=\"${ZELM_BUILD_USER}\";ZELM_BUILD_HOST=\"${ZELM_BUILD_HOST}\"")
