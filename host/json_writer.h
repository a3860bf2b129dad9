// One JSON object on one line, built member by member, with strings escaped so that any
// text (control characters, quotes, ill-formed UTF-8) gives valid JSON.
#pragma once

#include <cstdint>
#include <string>

class JsonObject {
 public:
  JsonObject& String(const std::string& key, const std::string& value);
  JsonObject& Number(const std::string& key, int64_t value);
  JsonObject& Null(const std::string& key);
  // A member whose value is already JSON, such as a nested object.
  JsonObject& Raw(const std::string& key, const std::string& json);

  // "{...}" without a line break.
  std::string Text() const { return "{" + members_ + "}"; }

 private:
  JsonObject& Member(const std::string& key, const std::string& json);

  std::string members_;
};

// The text as a quoted JSON string.
std::string JsonQuoted(const std::string& text);
