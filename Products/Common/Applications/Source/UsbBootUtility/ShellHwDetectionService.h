#pragma once

#include "Platform/ServiceControlManager.h"

/*
    Control of the Windows shell hardware-detection service "ShellHWDetection", which must not act on
    the instrument's storage while a restore writes to it. The restore stops the service at its start
    when it runs and starts it again at its end.

    Nothing here fails the restore: every outcome is a line on the standard output. The waits use
    Corvane::Platform::Clock::Current() and the service calls
   Corvane::Platform::ServiceControlManager::Current().
*/

/** The restore's first step before the service is stopped. It grants nothing: the program runs with
    administrator rights, which may already stop and start the service, and no other account is given
    rights over it. */
void GrantGuestShellHwDetectionControl();

/** True when the service is neither stopped nor stop pending. */
bool IsShellHwDetectionServiceRunning();

/** Stops the service with its active dependents when it runs; answers whether it ran (and so whether
    the restore starts it again at its end). */
bool StopShellHwDetectionIfRunning();

/** Stops the service and its active dependents, waiting up to 30 s. */
void StopShellHwDetectionService();

/** Stops every active service that depends on the service, waiting up to 30 s in all; false when one
    could not be stopped. */
bool StopServiceDependents(Corvane::Platform::ServiceControlManager::Handle& manager,
                           Corvane::Platform::ServiceControlManager::Handle& service);

/** Starts the service and waits while it reports progress. */
void StartShellHwDetectionService();
