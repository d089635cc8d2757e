# The object core uses Poco Foundation (semaphores, UUIDs, number parsing) and Boost's header-only
# parts (intrusive references).
target_link_libraries(${ZELM_LAYER} PUBLIC Poco::Foundation Boost::headers)
