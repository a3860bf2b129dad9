#include "registrar/call_log.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/files.h"
#include "platform/module_info.h"

namespace {

struct StreamCloser {
  void operator()(FILE* stream) const { std::fclose(stream); }
};

}  // namespace

std::string LoggedText(const Utf16Char* text) {
  if (text == nullptr) return "(null)";
  return Utf16ToUtf8(text, Utf16Length(text));
}

void LogCall(const std::vector<std::string>& fields) {
  const std::string path = EnvironmentValue("ZQINTRFU_CALL_LOG");
  if (path.empty()) return;
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) line += '\t';
    line += field;
  }
  line += '\n';
  std::unique_ptr<FILE, StreamCloser> stream(OpenFileStream(Utf16FromUtf8(path).c_str(), "ab"));
  if (stream) std::fwrite(line.data(), 1, line.size(), stream.get());
}

namespace {

bool ParseResult(const std::string& text, int32_t& result) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
  result = static_cast<int32_t>(value);
  return true;
}

}  // namespace

bool ForcedResult(const std::string& clsid, int32_t& result) {
  const std::string text = EnvironmentValue("ZQINTRFU_FORCE_RESULT");
  if (text.empty() || text[0] != '{') return ParseResult(text, result);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const size_t equals = item.find('=');
    if (equals != std::string::npos && item.compare(0, equals, clsid) == 0) {
      return ParseResult(item.substr(equals + 1), result);
    }
    start = end + 1;
  }
  return false;
}
