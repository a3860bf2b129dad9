/*
 * Writes comments as NAME=VALUE lines, reads such lines back, and turns them into changes.
 * ParseTagLines puts each line that has a name and value through LineProblem and stops at the
 * first bad one; ImportChanges makes no checks of its own and relies on that. The changes it
 * returns have to be applied in the order listed.
 */
#include "host/tag_lines.h"

#include "core/unicode.h"
#include "host/metadata_client.h"

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

std::string LineNumber(size_t number) {
  return "line " + std::to_string(number);
}

// Empty when the line can be imported, else why not.
std::string LineProblem(const TagLine& line) {
  const std::string what = line.name + "=" + line.value;
  if (!IsCommentName(line.name)) return "not a comment name (" + line.name + ")";
  if (!IsValidUtf8(line.value)) return "value not allowed for this tag (" + what + ": not UTF-8)";
  // Text crosses the interface up to its first NUL; what follows would be lost unseen.
  if (line.value.find('\0') != std::string::npos) {
    return "value not allowed for this tag (" + line.name + ": it holds a NUL byte)";
  }
  // The duration is the host's reading of the audio, never a comment it writes.
  if (SameCommentName(line.name, "DURATION")) {
    return "value not allowed for this tag (" + what + ": it comes from the audio)";
  }
  return std::string();
}

TagChange CommentChange(TagChange::Action action, const std::string& name) {
  TagChange change;
  change.action = action;
  change.tag = CommentsRef(name);
  return change;
}

}  // namespace

bool FormatTagLines(const std::vector<TagLine>& tags, std::string& text, std::string& reason) {
  text.clear();
  for (const TagLine& tag : tags) {
    // A break would read back as the start of another line. On refusal `text` keeps the lines
    // written so far, so use it only after true.
    if (tag.value.find_first_of("\r\n") != std::string::npos) {
      reason = tag.name + " holds a line break, which a NAME=VALUE line cannot carry";
      return false;
    }
    text += tag.name + "=" + tag.value + "\n";
  }
  return true;
}

bool ParseTagLines(const std::string& text, std::vector<TagLine>& lines, std::string& reason) {
  lines.clear();
  size_t start = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
  // `number` advances on blank lines too, so a reported line matches its place in the text. A last
  // line without '\n' ends at the text's end, and `start` then passes the size and ends the loop.
  for (size_t number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      reason = LineNumber(number) + ": not a NAME=VALUE line";
      return false;
    }
    const TagLine parsed = {line.substr(0, equals), line.substr(equals + 1)};
    const std::string problem = LineProblem(parsed);
    if (!problem.empty()) {
      reason = LineNumber(number) + ": " + problem;
      return false;
    }
    lines.push_back(parsed);
  }
  return true;
}

std::vector<TagChange> ImportChanges(const std::vector<TagLine>& lines, bool clear) {
  std::vector<TagChange> changes;
  // Has to be first; later in the list it would remove comments just imported.
  if (clear) changes.push_back(RemoveAllComments());
  std::vector<std::string> seen;  // the names set so far
  // Only a name's first run may use kSetComments, which replaces; later lines are added. A=1, A=2,
  // a=3, B=4, A=5 gives: set A to {1, 2}, add a=3, set B to {4}, add A=5.
  for (size_t i = 0; i < lines.size(); ++i) {
    bool earlier = false;
    for (const std::string& name : seen) earlier = earlier || SameCommentName(name, lines[i].name);
    if (earlier) {
      TagChange added = CommentChange(TagChange::Action::kAddComment, lines[i].name);
      added.text = lines[i].value;
      changes.push_back(added);
      continue;
    }
    // The run of lines spelt exactly alike takes the name's place together.
    TagChange set = CommentChange(TagChange::Action::kSetComments, lines[i].name);
    set.values.push_back(lines[i].value);
    // This loop leaves `i` on the last line it took, and the for loop then steps past it.
    while (i + 1 < lines.size() && lines[i + 1].name == lines[i].name) {
      set.values.push_back(lines[++i].value);
    }
    seen.push_back(set.tag.name);
    changes.push_back(set);
  }
  return changes;
}
