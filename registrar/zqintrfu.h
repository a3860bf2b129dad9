// The host's registration library: records which module serves a class under a category.
// The plug-in relies only on the arguments, their order, and 0 meaning success.
#pragma once

#include <cstdint>

#include "core/unicode.h"
#include "platform/com_types.h"

// The library's own sources define ZQINTRFU_BUILDING before including this header. Its
// exports are named by ZQIntrfu.def on Windows and marked for export elsewhere.
#ifdef ZQINTRFU_BUILDING
#define ZQINTRFU_API TESSARY_EXPORT
#else
#define ZQINTRFU_API TESSARY_IMPORT
#endif

enum tagZQINTRFCRESULT : int32_t {
  ZQINTRFC_OK = 0,
  ZQINTRFC_FAILED = 1,          // the registry could not be read
  ZQINTRFC_INVALIDARG = 6,      // a required string is missing or cannot be recorded
  ZQINTRFC_INVALIDMODULE = 12,  // the module handle names no module file
  ZQINTRFC_ACCESSDENIED = 14,   // the registry could not be written
};

// Records that the module of `module` serves `clsid` under `category`, with `displayName`;
// replaces an earlier record of the same class and category. `extra1`, `extra2` and `flag`
// are accepted and not recorded.
ZQINTRFU_API tagZQINTRFCRESULT STDAPICALLTYPE ZQRegisterServerEx(
    HINSTANCE module, REFCLSID clsid, const Utf16Char* displayName, const Utf16Char* category,
    const Utf16Char* extra1, const Utf16Char* extra2, int32_t flag);

// Removes the record of `clsid` under `category`; success when there is none.
ZQINTRFU_API tagZQINTRFCRESULT STDAPICALLTYPE ZQUnregisterServer(REFCLSID clsid,
                                                                 const Utf16Char* category,
                                                                 const Utf16Char* extra1,
                                                                 const Utf16Char* extra2);
