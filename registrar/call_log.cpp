/*
 * Turns call arguments into log lines and looks up a result to force, both steered by environment
 * variables. These are read afresh each time, so no state is kept between calls.
 */
#include "registrar/call_log.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/decimal.h"
#include "platform/files.h"
#include "platform/module_info.h"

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
  // Append mode keeps the lines of earlier calls, and the finished line goes out in a single
  // write.
  FileStream stream(OpenFileStream(Utf16FromUtf8(path).c_str(), "ab"));
  if (stream) std::fwrite(line.data(), 1, line.size(), stream.get());
}

namespace {

bool ParseResult(const std::string& text, int32_t& result) {
  int64_t value = 0;
  // The bounds passed to the parser make the narrowing cast below lossless.
  if (!ParseSignedDecimal(text, INT32_MIN, INT32_MAX, value)) return false;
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
    // For "{A}=5,{B}=-1" and the class "{B}", the first item fails the comparison, start moves to
    // 6, and the second yields -1. The first match decides, even when its number does not parse.
    if (equals != std::string::npos && item.compare(0, equals, clsid) == 0) {
      return ParseResult(item.substr(equals + 1), result);
    }
    start = end + 1;
  }
  return false;
}
