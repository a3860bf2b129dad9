#include "module/registration.h"

namespace {

// Flag passed with every registration; the library alone gives it a meaning.
constexpr int32_t kRegistrationFlag = 1;

}  // namespace

HRESULT RegistrationResultToHresult(tagZQINTRFCRESULT result) {
  // A value the library does not name falls to E_FAIL, as ZQINTRFC_FAILED does.
  switch (result) {
    case ZQINTRFC_OK:
      return S_OK;
    case ZQINTRFC_INVALIDARG:
    case ZQINTRFC_INVALIDMODULE:
      return E_INVALIDARG;
    case ZQINTRFC_ACCESSDENIED:
      return E_ACCESSDENIED;
    default:
      return E_FAIL;
  }
}

HRESULT RegisterClasses(HINSTANCE module, const PluginClassEntry* rows, int32_t count) {
  for (int32_t index = 0; index < count; ++index) {
    const PluginClassEntry& row = rows[index];
    // The library takes extra string B before extra string A.
    const tagZQINTRFCRESULT result =
        ZQRegisterServerEx(module, *row.clsid, row.displayName, row.category, row.extraStringB,
                           row.extraStringA, kRegistrationFlag);
    if (result != ZQINTRFC_OK) return RegistrationResultToHresult(result);
  }
  return S_OK;
}

HRESULT UnregisterClasses(const PluginClassEntry* rows, int32_t count) {
  for (int32_t index = 0; index < count; ++index) {
    const PluginClassEntry& row = rows[index];
    const tagZQINTRFCRESULT result =
        ZQUnregisterServer(*row.clsid, row.category, row.extraStringB, row.extraStringA);
    if (result != ZQINTRFC_OK) return RegistrationResultToHresult(result);
  }
  return S_OK;
}
