// libusb_set_option of the simulation. It is C because its last named parameter is an enum: C++
// promotes that enum to int, so va_start on it is undefined there, while in C the enum is compatible
// with the type it promotes to.

#include "SimulatedLibusbOptions.h"

#include <libusb.h>

#include <stdarg.h>

int LIBUSB_CALL libusb_set_option(libusb_context* context, enum libusb_option option, ...)
{
    (void)context;
    if (option == LIBUSB_OPTION_LOG_LEVEL)
    {
        va_list arguments;
        va_start(arguments, option);
        SimulatedLibusbSetLogLevel(va_arg(arguments, int));
        va_end(arguments);
    }
    return 0;
}
