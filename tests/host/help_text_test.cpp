// The help names what the tables hold: every tag the host knows, in the table's order, and
// the tags that take numbers.
#include "host/help_text.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/tag_table.h"

namespace {

// The help with its lines joined by single spaces.
std::string JoinedHelp(const std::string& command) {
  std::string text;
  EXPECT_TRUE(HelpText(command, text)) << command;
  return std::regex_replace(text, std::regex("\\s+"), " ");
}

// The upper-case words between the last `before` of the help and the `after` that follows.
std::vector<std::string> NamesBetween(const std::string& help, const std::string& before,
                                      const std::string& after) {
  const size_t start = help.rfind(before);
  if (start == std::string::npos) return {};
  const size_t end = help.find(after, start);
  const std::string span = help.substr(start + before.size(), end - start - before.size());
  std::vector<std::string> names;
  const std::regex word("\\b[A-Z][A-Z0-9_]+\\b");
  for (std::sregex_iterator it(span.begin(), span.end(), word), last; it != last; ++it) {
    names.push_back(it->str());
  }
  return names;
}

TEST(HelpText, EveryCommandThatTakesATagNamesTheTablesTagsInItsOrder) {
  std::vector<std::string> known;
  for (const TagInfo& tag : KnownTags()) known.push_back(tag.name);
  for (const char* command : {"get", "set", "remove", "import"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(NamesBetween(JoinedHelp(command), "TAG is ", ", in any letter case"), known);
  }
}

TEST(HelpText, SetNamesTheTagsThatTakeNumbers) {
  std::vector<std::string> numbers;
  for (const TagInfo& tag : KnownTags()) {
    if (tag.tagClass == TagClass::kInteger) numbers.push_back(tag.name);
  }
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(NamesBetween(JoinedHelp("set"), "Values are UTF-8 text; ", " take whole numbers"),
            numbers);
}

TEST(HelpText, NoPlaceholderIsLeftAndNoParagraphLineIsTooWide) {
  for (const char* command : {"", "show", "get", "set", "remove", "export", "import", "cover",
                              "picture", "register", "unregister", "plugins"}) {
    SCOPED_TRACE(command);
    std::string text;
    ASSERT_TRUE(HelpText(command, text));
    EXPECT_EQ(text.find('@'), std::string::npos);
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
      const std::string line = text.substr(start, end - start);
      // A list line may run as long as its entry; the paragraphs keep to the help's width.
      if (line.rfind("  ", 0) != 0) {
        EXPECT_LE(line.size(), 90u) << line;
      }
    }
  }
  std::string text;
  EXPECT_FALSE(HelpText("no-such-command", text));
}

}  // namespace
