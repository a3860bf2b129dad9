// The two exports of the registration library over the registry file.
#define ZQINTRFU_BUILDING
#include "registrar/zqintrfu.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/guid_text.h"
#include "platform/module_info.h"
#include "registrar/call_log.h"
#include "registrar/registry_file.h"

namespace {

std::string RegistryPath() {
  return RegistryPathFrom(EnvironmentValue(kRegistryPathVariable), UserDataFolder());
}

bool SameRecord(const RegistryRow& row, const std::string& clsid, const std::string& category) {
  return row.clsid == clsid && row.category == category;
}

void RemoveRecords(RegistryContents& contents, const std::string& clsid,
                   const std::string& category) {
  std::vector<RegistryRow>& rows = contents.rows;
  rows.erase(
      std::remove_if(rows.begin(), rows.end(),
                     [&](const RegistryRow& row) { return SameRecord(row, clsid, category); }),
      rows.end());
}

// Reads the registry, lets `edit` change it and writes it back when it reports a change.
template <typename Edit>
tagZQINTRFCRESULT UpdateRegistry(Edit edit) {
  const std::string path = RegistryPath();
  if (path.empty()) return ZQINTRFC_ACCESSDENIED;
  RegistryContents contents;
  if (!ReadRegistryFile(path, contents)) return ZQINTRFC_FAILED;
  if (!edit(contents)) return ZQINTRFC_OK;
  return WriteRegistryFile(path, contents) ? ZQINTRFC_OK : ZQINTRFC_ACCESSDENIED;
}

tagZQINTRFCRESULT Register(HINSTANCE module, REFCLSID clsid, const Utf16Char* displayName,
                           const Utf16Char* category) {
  if (displayName == nullptr || category == nullptr) return ZQINTRFC_INVALIDARG;
  RegistryRow row{GuidToRegistryText(clsid), LoggedText(displayName), LoggedText(category),
                  ModuleFileName(module)};
  if (!IsRecordableField(row.displayName) || !IsRecordableField(row.category)) {
    return ZQINTRFC_INVALIDARG;
  }
  if (row.modulePath.empty() || !IsRecordableField(row.modulePath)) {
    return ZQINTRFC_INVALIDMODULE;
  }
  return UpdateRegistry([&](RegistryContents& contents) {
    RemoveRecords(contents, row.clsid, row.category);
    contents.rows.push_back(row);
    return true;
  });
}

tagZQINTRFCRESULT Unregister(REFCLSID clsid, const Utf16Char* category) {
  if (category == nullptr) return ZQINTRFC_INVALIDARG;
  const std::string clsidText = GuidToRegistryText(clsid);
  const std::string categoryText = LoggedText(category);
  return UpdateRegistry([&](RegistryContents& contents) {
    const size_t before = contents.rows.size();
    RemoveRecords(contents, clsidText, categoryText);
    return contents.rows.size() != before;
  });
}

}  // namespace

tagZQINTRFCRESULT STDAPICALLTYPE ZQRegisterServerEx(HINSTANCE module, REFCLSID clsid,
                                                    const Utf16Char* displayName,
                                                    const Utf16Char* category,
                                                    const Utf16Char* extra1,
                                                    const Utf16Char* extra2, int32_t flag) {
  LogCall({"ZQRegisterServerEx", GuidToRegistryText(clsid), LoggedText(displayName),
           LoggedText(category), LoggedText(extra1), LoggedText(extra2), std::to_string(flag),
           ModuleFileName(module)});
  int32_t forced = 0;
  if (ForcedResult(GuidToRegistryText(clsid), forced)) {
    return static_cast<tagZQINTRFCRESULT>(forced);
  }
  return Register(module, clsid, displayName, category);
}

tagZQINTRFCRESULT STDAPICALLTYPE ZQUnregisterServer(REFCLSID clsid, const Utf16Char* category,
                                                    const Utf16Char* extra1,
                                                    const Utf16Char* extra2) {
  LogCall({"ZQUnregisterServer", GuidToRegistryText(clsid), LoggedText(category),
           LoggedText(extra1), LoggedText(extra2)});
  int32_t forced = 0;
  if (ForcedResult(GuidToRegistryText(clsid), forced)) {
    return static_cast<tagZQINTRFCRESULT>(forced);
  }
  return Unregister(clsid, category);
}
