/*
 * Builds the object's text as it goes: String, Number and Null turn their values into JSON, and
 * Member escapes the key and appends the pair to the one string that Text wraps in braces.
 */
#include "host/json_writer.h"

#include "host/text_escape.h"

std::string JsonQuoted(const std::string& text) {
  return "\"" + EscapedForJson(text) + "\"";
}

JsonObject& JsonObject::Member(const std::string& key, const std::string& json) {
  // The separator precedes each member but the first, so Text has no trailing comma to strip.
  if (!members_.empty()) members_ += ", ";
  members_ += JsonQuoted(key) + ": " + json;
  return *this;
}

JsonObject& JsonObject::String(const std::string& key, const std::string& value) {
  return Member(key, JsonQuoted(value));
}

JsonObject& JsonObject::Number(const std::string& key, int64_t value) {
  return Member(key, std::to_string(value));
}

JsonObject& JsonObject::Null(const std::string& key) {
  return Member(key, "null");
}

JsonObject& JsonObject::Raw(const std::string& key, const std::string& json) {
  return Member(key, json);
}
