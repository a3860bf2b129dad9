/* A registration library that has the host's two functions under their bare names and
   nothing else, as the host's own library has them. Each call, and the library's own load,
   appends one tab-separated line to the file that BARE_REGISTRAR_LOG names; both calls
   succeed. Built for the Windows binary checks only. */
#include <stdio.h>
#include <windows.h>

static void AppendText(FILE* log, const wchar_t* text) {
  char narrow[1024];
  if (text == NULL) {
    fputs("\t(null)", log);
    return;
  }
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof narrow, NULL, NULL) == 0) {
    fputs("\t(unconvertible)", log);
    return;
  }
  fprintf(log, "\t%s", narrow);
}

static void AppendGuid(FILE* log, const GUID* guid) {
  fprintf(log, "\t{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned long)guid->Data1,
          guid->Data2, guid->Data3, guid->Data4[0], guid->Data4[1], guid->Data4[2], guid->Data4[3],
          guid->Data4[4], guid->Data4[5], guid->Data4[6], guid->Data4[7]);
}

static void AppendModule(FILE* log, HMODULE module) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  AppendText(log, length > 0 && length < MAX_PATH ? path : L"(no module)");
}

static FILE* OpenLog(const char* call) {
  const char* path = getenv("BARE_REGISTRAR_LOG");
  FILE* log = path != NULL ? fopen(path, "ab") : NULL;
  if (log != NULL) fputs(call, log);
  return log;
}

static void CloseLog(FILE* log) {
  fputc('\n', log);
  fclose(log);
}

int __stdcall ZQRegisterServerEx(HINSTANCE module, const GUID* clsid, const wchar_t* displayName,
                                 const wchar_t* category, const wchar_t* extra1,
                                 const wchar_t* extra2, int flag) {
  FILE* log = OpenLog("ZQRegisterServerEx");
  if (log == NULL) return 0;
  AppendGuid(log, clsid);
  AppendText(log, displayName);
  AppendText(log, category);
  AppendText(log, extra1);
  AppendText(log, extra2);
  fprintf(log, "\t%d", flag);
  AppendModule(log, module);
  CloseLog(log);
  return 0;
}

int __stdcall ZQUnregisterServer(const GUID* clsid, const wchar_t* category, const wchar_t* extra1,
                                 const wchar_t* extra2) {
  FILE* log = OpenLog("ZQUnregisterServer");
  if (log == NULL) return 0;
  AppendGuid(log, clsid);
  AppendText(log, category);
  AppendText(log, extra1);
  AppendText(log, extra2);
  CloseLog(log);
  return 0;
}

/* Which program loaded this library: the binary checks see that it was this one. */
BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)self;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    FILE* log = OpenLog("attach");
    if (log != NULL) {
      AppendModule(log, NULL);
      CloseLog(log);
    }
  }
  return TRUE;
}
