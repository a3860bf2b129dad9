#include "host/json_writer.h"

#include <cstdio>

#include "host/utf8_text.h"

std::string JsonQuoted(const std::string& text) {
  std::string out = "\"";
  for (char c : RepairedUtf8(text)) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

JsonObject& JsonObject::Member(const std::string& key, const std::string& json) {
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
