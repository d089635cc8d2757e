# The legacy sample server accepts its uploads over plain TCP through Poco Net.
find_package(Poco REQUIRED COMPONENTS Net)
target_link_libraries(${ZELM_LAYER} PUBLIC Poco::Net)
