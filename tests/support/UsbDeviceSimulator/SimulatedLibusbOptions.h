#pragma once

// The bridge from SimulatedLibusbOptions.c, which reads libusb_set_option's arguments, to the
// simulated module.

#ifdef __cplusplus
extern "C"
{
#endif

    /** The log level that the boot client set through libusb_set_option. */
    void SimulatedLibusbSetLogLevel(int level);

#ifdef __cplusplus
}
#endif
