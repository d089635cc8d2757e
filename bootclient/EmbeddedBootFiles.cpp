#include "EmbeddedBootFiles.h"

// Made by the build (tools/BootFilesTool.cpp) from BOOT_FILES_DIR or the stand-ins.
extern const UsbBootEmbeddedFile usb_boot_embedded_files[];
extern const int usb_boot_embedded_file_count;

const UsbBootEmbeddedFile* usb_boot_find_embedded_file(std::string_view name)
{
    for (int i = 0; i < usb_boot_embedded_file_count; ++i)
        if (name == usb_boot_embedded_files[i].name)
            return &usb_boot_embedded_files[i];
    return nullptr;
}
