// The COM vocabulary shared by the plug-in and its hosts. On Windows it is the system's own;
// elsewhere a small equivalent with the same layout: a GUID of {uint32, uint16, uint16,
// uint8[8]} always passed by reference, HRESULT as int32_t, and interfaces as classes of pure
// virtual functions only, so that each table is a plain array whose first slot is
// QueryInterface.
#pragma once

#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
// after windows.h, which it needs
#include <unknwn.h>

#define TESSARY_EXPORT extern "C" __declspec(dllexport)
#define TESSARY_IMPORT extern "C" __declspec(dllimport)
#else

typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef int32_t BOOL;
typedef void* HINSTANCE;

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define TESSARY_EXPORT extern "C" __attribute__((visibility("default")))
#define TESSARY_IMPORT extern "C"

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define DLL_PROCESS_ATTACH 1

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

#endif

inline bool SameGuid(REFGUID a, REFGUID b) {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
