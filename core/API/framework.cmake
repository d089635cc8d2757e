# The shared ZeroMQ context of the remote-access layer.
find_package(cppzmq REQUIRED)
target_link_libraries(corvane PUBLIC cppzmq)
# The server object serves the framework's services over the RPC layer.
target_link_libraries(corvane PUBLIC zmqrpc_services)
