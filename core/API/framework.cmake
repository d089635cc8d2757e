# The shared ZeroMQ context of the remote-access layer.
find_package(cppzmq REQUIRED)
target_link_libraries(${ZELM_LAYER} PUBLIC cppzmq)
# The server object serves the framework's services over the RPC layer.
target_link_libraries(${ZELM_LAYER} PUBLIC zmqrpc_services)
# The server's sources compile on their own, outside the batches: the batches of the other areas then
# stay as they are whatever the server adds, and names local to those sources never meet these.
file(GLOB ZELM_API_SERVER_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/Server/*.cpp")
set_source_files_properties(${ZELM_API_SERVER_SOURCES} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The DNS-SD layer likewise; it loads the platform's library at run time (dlopen, part of the C library).
file(GLOB ZELM_API_BONJOUR_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/Bonjour/*.cpp")
set_source_files_properties(${ZELM_API_BONJOUR_SOURCES} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_link_libraries(${ZELM_LAYER} PUBLIC ${CMAKE_DL_LIBS})
# The client likewise.
file(GLOB ZELM_API_CLIENT_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/Client/*.cpp")
set_source_files_properties(${ZELM_API_CLIENT_SOURCES} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
