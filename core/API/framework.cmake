# The shared ZeroMQ context of the remote-access layer.
find_package(cppzmq REQUIRED)
target_link_libraries(corvane PUBLIC cppzmq)
