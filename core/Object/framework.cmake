# The object core uses Poco Foundation (semaphores, UUIDs, number parsing) and Boost's header-only
# parts (intrusive references).
find_package(Poco REQUIRED COMPONENTS Foundation)
find_package(Boost 1.74 REQUIRED)
target_link_libraries(corvane PUBLIC Poco::Foundation Boost::headers)
