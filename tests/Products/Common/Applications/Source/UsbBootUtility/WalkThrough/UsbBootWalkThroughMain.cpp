// The utility's test build: the program as it ships, with the walk-through behind its start hook.

#include "UsbBootWalkThroughApplication.h"

START_ZELM_APPLICATION(Corvane::Common::UsbBootWalkThroughApplication)
