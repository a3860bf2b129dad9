// How each TagFile call of the plug-in object runs: alone on the object, guarded, its outcome
// recorded as the calling thread's status. For the object's own sources only.
#pragma once

#include "plugin/boundary.h"
#include "plugin/exclusive_call.h"
#include "plugin/tag_plugin_object.h"

template <typename Operation>
TagResult TagPluginObject::ExclusiveTagFileCall(Operation operation) {
  ExclusiveCall call(busy_);
  if (!call.Entered()) {
    RecordCallResult(serial_, TagResultFailed, FailureOf(TagReasonObjectBusy));
    return TagResultFailed;
  }
  Failure failure;
  TagReason thrown = TagReasonNone;
  const TagResult result = GuardTagCall([&] { return operation(failure); }, thrown);
  if (thrown != TagReasonNone) failure = FailureOf(thrown);
  RecordCallResult(serial_, result, failure);
  return result;
}
