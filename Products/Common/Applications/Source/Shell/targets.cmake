# The addresses of the maker's web services are build settings. They are written into one header,
# Shell/NetworkAddresses.h in the build tree, which the shell's code includes like its own.

set(ZELM_UPDATE_SERVICE_URL "https://update.zelm.example" CACHE STRING
    "Base address of the update service that serves the update feed")
set(ZELM_PRODUCT_LIST_URL "https://products.zelm.example" CACHE STRING
    "Base address of the service that serves the product lists")
# The manuals' English addresses: the language file maps exactly these to the Japanese manuals.
set(ZELM_ONLINE_MANUAL_URL "https://manuals.zelm.example/UsbBootUtility/ZelmUsbBootUtility_UserGuide_E.pdf"
    CACHE STRING "Address of the USB boot utility's English online manual")
set(ZELM_SYSTEM_UPDATER_MANUAL_URL "https://manuals.zelm.example/SystemUpdater/ZelmSystemUpdater_UserGuide_E.pdf"
    CACHE STRING "Address of the system updater's English online manual")
set(ZELM_HELP_CENTER_URL "https://support.zelm.example/hc" CACHE STRING "Address of the help centre")

set(ZELM_SHELL_GENERATED "${CMAKE_CURRENT_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/NetworkAddresses.h.in" "${ZELM_SHELL_GENERATED}/Shell/NetworkAddresses.h"
               @ONLY)
target_include_directories(zelm_shell PUBLIC "${ZELM_SHELL_GENERATED}")
