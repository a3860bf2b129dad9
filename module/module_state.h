// Module-wide state: the module handle and the server-lock count; the live objects count
// themselves in plugin/live_objects.h.
#pragma once

#include <cstdint>

#include "platform/com_types.h"

// The DLL entry: keeps the module handle on process attach and makes the attaching thread's
// call status; TRUE for every reason.
BOOL ModuleEntry(HINSTANCE module, uint32_t reason, void* reserved);

HINSTANCE ModuleHandle();

// Balance of LockServer calls; an unlock at 0 is ignored, so it never goes below 0.
void CountServerLock(bool lock);

// S_FALSE while an object lives or the lock count is above 0; else S_OK.
HRESULT CanUnloadModule();
