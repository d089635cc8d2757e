# The USB boot utility's own code, above the platform layers and the boot client. The program target
# (Main.cpp) and the screens join later.
file(GLOB usbboot_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")
list(FILTER usbboot_sources EXCLUDE REGEX "/Main\\.cpp$")

add_library(zelm_usbboot STATIC ${usbboot_sources})
target_link_libraries(zelm_usbboot PUBLIC zelm_platform zelm_bootclient)
if(TARGET zelm_shell)
    target_link_libraries(zelm_usbboot PUBLIC zelm_shell)
endif()
zelm_warnings(zelm_usbboot)
