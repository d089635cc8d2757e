# The shared ZeroMQ context of the remote-access layer.
find_package(cppzmq REQUIRED)
target_link_libraries(corvane PUBLIC cppzmq)
# The services' generated bases, which the server's service implementations derive from.
target_link_libraries(corvane PUBLIC zmqrpc_services)
# The service implementations read the generated messages' namespace unqualified; kept out of the
# unity batches, so that it does not reach the framework's files batched after them.
set_source_files_properties(
    "${CMAKE_CURRENT_LIST_DIR}/Server/SoundLibraryServiceImpl.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Server/SoundLibraryServiceImplEdits.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Server/SoundLibraryServiceImplTransfers.cpp"
    TARGET_DIRECTORY corvane PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
