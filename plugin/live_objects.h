// How many of the module's COM objects exist: each object derived from ComObjectBase counts
// itself for its whole life, and the module may not unload while any does.
#pragma once

#include <cstdint>

void CountObjectCreated();
void CountObjectDestroyed();
int32_t LiveObjectCount();
