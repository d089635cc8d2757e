# The audio threads meet at Boost's barrier, which waits through the thread library.
target_link_libraries(corvane PUBLIC Boost::thread)
