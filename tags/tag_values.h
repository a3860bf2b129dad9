// Turning stored comment values into the host's text and integer formats, and back.
#pragma once

#include <cstdint>
#include <string>

#include "tags/comment_store.h"
#include "tessary_values.h"

// The reads below of a value already looked up: null when absent.
TagResult ReadTextOf(const std::string* value, TagValueKind* kind, void* buffer, uint32_t* size);
TagResult ReadIntegerOf(const std::string* value, TagValueKind* kind, void* buffer, uint32_t* size);

// Text value of `name` as UTF-16 with size negotiation: kind becomes 1; size receives the
// byte size (0 when absent or empty); the bytes are copied only when buffer is present and
// *size was at least that large. 8 when absent, empty or unconvertible.
TagResult ReadTextValue(const CommentStore& comments, const std::string& name, TagValueKind* kind,
                        void* buffer, uint32_t* size);

// Integer value of `name`: 4 bytes up to 4294967294 and for negatives, 8 bytes from
// 4294967295 on. Digits beyond the 64-bit range read as the limit of their sign.
TagResult ReadIntegerValue(const CommentStore& comments, const std::string& name,
                           TagValueKind* kind, void* buffer, uint32_t* size);

// A UTF-16 value of `size` bytes as stored UTF-8, cut at its first NUL; an odd last byte
// is ignored.
std::string ToUtf8(const void* buffer, uint32_t size);

// Decimal text of an integer given in the host's 4- or 8-byte form (`size` >= 4). Sizes 5
// to 7 read the 4-byte unsigned form, so no byte beyond `size` is read.
std::string IntegerValueText(const void* buffer, uint32_t size);

// Whether a host's text value (UTF-16, `size` bytes) is what a read of `stored` gives: the
// same UTF-8, or the same text once both are UTF-16 (a stored value that is not valid UTF-8
// reads with replacement characters, and writing those back changes nothing).
bool SameTextValue(const std::string& stored, const void* buffer, uint32_t size);

// Whether a host's integer (its 4- or 8-byte form, `size` >= 4) is what a read of `stored`
// gives, so that writing back "7" over "07" or "3/12" changes nothing.
bool SameIntegerValue(const std::string& stored, const void* buffer, uint32_t size);
