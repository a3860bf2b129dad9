// Prints a file's version resource as Windows reads it (the fixed numbers, the file type and
// the strings of its first translation), one NAME=VALUE per line, for the package test.
//   version_probe FILE
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Prints one file's version resource to stdout and sends errors to stderr. wmain loads the whole
// resource into a buffer, and VerQueryValueW then hands out pointers into it, so the buffer must
// outlive all reads. The translation has to be read before the strings, because its language and
// code page form part of their keys. The exit code is 2 for wrong arguments and 1 when the
// resource, its fixed part or its translation table cannot be had.
std::string Utf8(const wchar_t* text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // Given length -1, the count includes the terminating null, so 1 means empty text and 0 a failed
  // conversion; both return an empty string.
  if (bytes <= 1) return std::string();
  std::string out(static_cast<size_t>(bytes - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], bytes, nullptr, nullptr);
  return out;
}

// Four lower-case hexadecimal digits, as the string table's block names have them.
std::wstring Hex4(WORD number) {
  const wchar_t digits[] = L"0123456789abcdef";
  std::wstring out;
  // Takes the highest digit first and keeps leading zeros: 0x0409 gives 0, 4, 0, 9.
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(number >> shift) & 0xF];
  return out;
}

void PrintNumbers(const char* name, DWORD high, DWORD low) {
  // Each DWORD packs two 16-bit parts: high 0x00010002 and low 0x00030004 print as 1.2.3.4.
  std::printf("%s=%u.%u.%u.%u\n", name, static_cast<unsigned>(HIWORD(high)),
              static_cast<unsigned>(LOWORD(high)), static_cast<unsigned>(HIWORD(low)),
              static_cast<unsigned>(LOWORD(low)));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: version_probe FILE\n", stderr);
    return 2;
  }
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
  if (size == 0) {
    std::fprintf(stderr, "version_probe: no version resource (error %lu)\n", GetLastError());
    return 1;
  }
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(argv[1], 0, size, data.data())) {
    std::fprintf(stderr, "version_probe: the resource cannot be read (error %lu)\n",
                 GetLastError());
    return 1;
  }
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    std::fputs("version_probe: no fixed file information\n", stderr);
    return 1;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  PrintNumbers("FixedFileVersion", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  PrintNumbers("FixedProductVersion", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  std::printf("FileType=%s\n", fixed->dwFileType == VFT_APP   ? "app"
                               : fixed->dwFileType == VFT_DLL ? "dll"
                                                              : "other");
  struct Translation {
    WORD language;
    WORD codePage;
  };
  // The length is in bytes here, so this asks for at least one whole language and code page pair;
  // later pairs are not read.
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) ||
      length < sizeof(Translation)) {
    std::fputs("version_probe: no translation table\n", stderr);
    return 1;
  }
  const auto* translation = static_cast<const Translation*>(value);
  const wchar_t* names[] = {L"CompanyName",  L"FileDescription", L"FileVersion",
                            L"InternalName", L"LegalCopyright",  L"OriginalFilename",
                            L"ProductName",  L"ProductVersion"};
  for (const wchar_t* name : names) {
    // Language 0x0409 with code page 0x04B0 gives \StringFileInfo\040904b0\CompanyName for the
    // first name.
    const std::wstring key = L"\\StringFileInfo\\" + Hex4(translation->language) +
                             Hex4(translation->codePage) + L"\\" + name;
    // A string that is absent or has length 0 prints no line and leaves the exit code at 0.
    if (VerQueryValueW(data.data(), key.c_str(), &value, &length) && length > 0) {
      std::printf("%s=%s\n", Utf8(name).c_str(), Utf8(static_cast<const wchar_t*>(value)).c_str());
    }
  }
  return 0;
}
