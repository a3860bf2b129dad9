/*
 * Keeps a single atomic counter that several threads may change and read at once.
 */
#include "plugin/live_objects.h"

#include <atomic>

namespace {

std::atomic<int32_t> liveObjectCount{0};

}  // namespace

void CountObjectCreated() {
  ++liveObjectCount;
}

void CountObjectDestroyed() {
  --liveObjectCount;
}

int32_t LiveObjectCount() {
  return liveObjectCount.load();
}
