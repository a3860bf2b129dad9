// The two ways into the module's allocations; the one place in the tests that tells the
// systems apart.
#include "allocation_hooks.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#ifdef _WIN32

#include <windows.h>

#include <cstring>

namespace {

// The C runtime's allocators as the module imported them, before the patch.
void* (*realMalloc)(size_t) = nullptr;
void* (*realCalloc)(size_t, size_t) = nullptr;
void* (*realRealloc)(void*, size_t) = nullptr;
char* (*realStrdup)(const char*) = nullptr;
void* (*realAlignedMalloc)(size_t, size_t) = nullptr;

void* __cdecl CountedMalloc(size_t size) {
  return CountAllocation() ? nullptr : realMalloc(size);
}

void* __cdecl CountedCalloc(size_t count, size_t size) {
  return CountAllocation() ? nullptr : realCalloc(count, size);
}

void* __cdecl CountedRealloc(void* block, size_t size) {
  // A shrink to 0 frees; a null from it would mean something else.
  if (size == 0) return realRealloc(block, size);
  return CountAllocation() ? nullptr : realRealloc(block, size);
}

char* __cdecl CountedStrdup(const char* text) {
  return CountAllocation() ? nullptr : realStrdup(text);
}

void* __cdecl CountedAlignedMalloc(size_t size, size_t alignment) {
  return CountAllocation() ? nullptr : realAlignedMalloc(size, alignment);
}

struct ImportHook {
  const char* name;
  void* replacement;
  void** original;
};

const ImportHook importHooks[] = {
    {"malloc", reinterpret_cast<void*>(&CountedMalloc), reinterpret_cast<void**>(&realMalloc)},
    {"calloc", reinterpret_cast<void*>(&CountedCalloc), reinterpret_cast<void**>(&realCalloc)},
    {"realloc", reinterpret_cast<void*>(&CountedRealloc), reinterpret_cast<void**>(&realRealloc)},
    {"_strdup", reinterpret_cast<void*>(&CountedStrdup), reinterpret_cast<void**>(&realStrdup)},
    {"_aligned_malloc", reinterpret_cast<void*>(&CountedAlignedMalloc),
     reinterpret_cast<void**>(&realAlignedMalloc)},
};

void PatchSlot(IMAGE_THUNK_DATA& slot, const ImportHook& hook) {
  DWORD protection = 0;
  if (!VirtualProtect(&slot.u1.Function, sizeof slot.u1.Function, PAGE_READWRITE, &protection)) {
    return;
  }
  // A function imported twice keeps the first original: the second slot already points at it.
  if (*hook.original == nullptr) *hook.original = reinterpret_cast<void*>(slot.u1.Function);
  slot.u1.Function = reinterpret_cast<ULONG_PTR>(hook.replacement);
  VirtualProtect(&slot.u1.Function, sizeof slot.u1.Function, protection, &protection);
}

// Points every import of the hooked allocators in `module` at the counting wrappers.
void PatchImports(HMODULE module) {
  auto* base = reinterpret_cast<BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return;
  for (auto* library =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       library->Name != 0; ++library) {
    // The names come from the unbound table; the slots the code calls through are beside them.
    if (library->OriginalFirstThunk == 0) continue;
    const auto* names =
        reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      for (const ImportHook& hook : importHooks) {
        if (std::strcmp(reinterpret_cast<const char*>(byName->Name), hook.name) == 0) {
          PatchSlot(*slots, hook);
        }
      }
    }
  }
}

}  // namespace

void HookModuleAllocations() {
  static bool patched = false;
  if (patched) return;
  // The module is loaded once per process by the tests' fixture, before any probe exists.
  const HMODULE module = GetModuleHandleA(TESSARY_MODULE_NAME);
  if (module == nullptr) return;
  PatchImports(module);
  patched = true;
}

#else

namespace {

void* Allocate(std::size_t size) {
  if (CountAllocation()) throw std::bad_alloc();
  for (;;) {
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void HookModuleAllocations() {}

// The whole replaceable family over malloc and free, so that every new meets its own delete
// whichever library's code frees the block (a sanitizer's runtime checks that they match).
void* operator new(std::size_t size) {
  return Allocate(size);
}

void* operator new[](std::size_t size) {
  return Allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void operator delete(void* block) noexcept {
  std::free(block);
}

void operator delete[](void* block) noexcept {
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}

#endif
