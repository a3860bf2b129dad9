// Any bytes given as a cover: the sniff must stay inside them and give a consistent answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "cover/image_sniff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  ImageInfo info;
  const bool ok = SniffImage(data, static_cast<uint32_t>(size), info);
  // A failure is only possible for data that carries a known signature.
  if (!ok && size < 2) std::abort();
  if (ok && info.mimeType.empty() && (info.width | info.height | info.depth | info.colors)) {
    std::abort();
  }
  return 0;
}
