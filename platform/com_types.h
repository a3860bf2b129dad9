// The COM vocabulary of the plug-in's own code: the public one of include/tessary_com.h, and
// what only the module needs besides (exports, the module handle, DllMain's reason code).
#pragma once

#include <cstring>

#include "tessary_com.h"

#ifdef _WIN32
#define TESSARY_EXPORT extern "C" __declspec(dllexport)
#define TESSARY_IMPORT extern "C" __declspec(dllimport)
#else
typedef void* HINSTANCE;

#define TESSARY_EXPORT extern "C" __attribute__((visibility("default")))
#define TESSARY_IMPORT extern "C"

#define DLL_PROCESS_ATTACH 1
#endif

inline bool SameGuid(REFGUID a, REFGUID b) {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
