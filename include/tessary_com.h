// The COM vocabulary that the plug-in's interface is written in, for hosts on any system.
//
// On Windows it is the system's own (windows.h and unknwn.h). Elsewhere it is a small
// equivalent with the same layout: a GUID of {uint32, uint16, uint16, uint8[8]}, always passed
// by reference; HRESULT as a signed 32-bit number; interfaces as classes of pure virtual
// functions only, so that each table is a plain array whose first slot is QueryInterface.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
// after windows.h, which it needs
#include <unknwn.h>

#else

typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef int32_t BOOL;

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

// Every object answers QueryInterface for IidUnknown; AddRef and Release return the new
// count, which is for diagnostics only.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

// CreateInstance stores a new object with one reference in *out, or null with a failure
// result; a host that does not aggregate passes a null outer object.
struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

#endif
