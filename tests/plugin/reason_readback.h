// The reason of an object's last call as a host reads it: ITagStatus found through
// QueryInterface on the ITagHandler, the failure record with its size set, and the failure's
// text in the two-call size negotiation. The status belongs to the calling thread, so read it
// on the thread that made the call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tessary_plugin.h"

struct ReadReason {
  bool offered = false;  // the object gave an ITagStatus
  TagResult recordResult = TagResultFailed;
  TagFailureRecord record = {};
  TagResult sizeResult = TagResultFailed;  // the text's size, asked without a buffer
  TagResult textResult = TagResultFailed;  // the text, into a buffer of that size
  uint32_t textSize = 0;                   // bytes, as the first call gave it
  std::string text;                        // UTF-8 form of the text
  std::string fault;                       // what broke the host's protocol; empty when nothing
};

ReadReason ReadLastReason(ITagHandler& handler);

// Empty when the last call's reason reads back as `expected`, with a record and a text that
// agree with it; else what the host read instead. For use where gtest cannot report (a
// child process).
std::string ReasonMismatch(const ReadReason& read, TagReason expected);

// The same as a gtest assertion: EXPECT_TRUE(LastReasonIs(*handler, TagReasonNotFound)).
testing::AssertionResult LastReasonIs(ITagHandler& handler, TagReason expected);

// "7 (not a FLAC file)", for messages.
std::string DescribeReason(TagReason reason);
