#include "host/tag_lines.h"

#include <map>

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

std::string LineNumber(size_t number) {
  return "line " + std::to_string(number);
}

}  // namespace

bool FormatTagLines(const std::vector<TagLine>& tags, std::string& text, std::string& reason) {
  text.clear();
  for (const TagLine& tag : tags) {
    if (tag.value.find_first_of("\r\n") != std::string::npos) {
      reason = tag.name + " holds a line break, which a NAME=VALUE line cannot carry";
      return false;
    }
    text += tag.name + "=" + tag.value + "\n";
  }
  return true;
}

bool ParseTagLines(const std::string& text, std::vector<TagChange>& changes, std::string& reason) {
  changes.clear();
  std::map<TagId, size_t> seen;  // tag -> the line that gave it
  size_t start = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
  for (size_t number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.find('=') == std::string::npos) {
      reason = LineNumber(number) + ": not a NAME=VALUE line";
      return false;
    }
    TagChange change;
    std::string why, detail;
    if (!ParseAssignment(line, change, why, detail)) {
      reason = LineNumber(number);
      reason.append(": ").append(why).append(" (").append(detail).append(")");
      return false;
    }
    // set leaves this to the plug-in to refuse; a tags file is checked before any file.
    if (change.tag.tagClass == TagClass::kDuration) {
      reason = LineNumber(number) + ": value not allowed for this tag (" + line +
               ": it comes from the audio)";
      return false;
    }
    const auto earlier = seen.emplace(change.tag.id, number);
    if (!earlier.second) {
      reason = LineNumber(number) + ": " + change.tag.name + " is given twice (first on " +
               LineNumber(earlier.first->second) + "); a tag holds one value";
      return false;
    }
    changes.push_back(change);
  }
  return true;
}
