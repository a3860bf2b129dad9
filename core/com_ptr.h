// Ownership of one COM reference: the pointer is released, never deleted.
#pragma once

#include <memory>

#include "tessary_plugin.h"

struct ComRelease {
  void operator()(IUnknown* object) const {
    if (object) object->Release();
  }
};

template <typename Interface>
using ComPtr = std::unique_ptr<Interface, ComRelease>;
