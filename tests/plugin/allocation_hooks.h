// Between the allocation probe and the platform's ways into the module's allocations.
#pragma once

// Called for every allocation that the hooks see: counts it when the calling thread is
// watched, and answers whether it must be refused. Allocates nothing.
bool CountAllocation() noexcept;

// Makes the loaded module's allocations reach CountAllocation, once per process. Nothing to
// do where the program's operator new is the module's too.
void HookModuleAllocations();
