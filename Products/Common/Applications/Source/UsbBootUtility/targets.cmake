# The USB boot utility: its code (every source of the folder but Main.cpp) as a library above the shell,
# the platform layers and the boot client, and the program ZelmUsbBootUtility around it.
file(GLOB usbboot_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")
list(FILTER usbboot_sources EXCLUDE REGEX "/Main\\.cpp$")

add_library(zelm_usbboot STATIC ${usbboot_sources})
target_link_libraries(zelm_usbboot PUBLIC zelm_platform zelm_bootclient)
if(TARGET zelm_shell)
    target_link_libraries(zelm_usbboot PUBLIC zelm_shell)
    target_precompile_headers(zelm_usbboot REUSE_FROM zelm_shell)
endif()
zelm_warnings(zelm_usbboot)
set_target_properties(zelm_usbboot PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)

# The program: Main.cpp holds only JUCE's start-up. Its name and version are the product's; the toolkit
# comes compiled in zelm_juce through the library.
juce_add_gui_app(ZelmUsbBootUtility
    PRODUCT_NAME "ZelmUsbBootUtility"
    VERSION 1.0.2
    COMPANY_NAME "Zelm"
    NEEDS_CURL TRUE)
target_sources(ZelmUsbBootUtility PRIVATE "${CMAKE_CURRENT_LIST_DIR}/Main.cpp")
target_link_libraries(ZelmUsbBootUtility PRIVATE zelm_usbboot)
zelm_warnings(ZelmUsbBootUtility)
