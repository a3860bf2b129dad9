#include "plugin/call_status.h"

#include <atomic>

namespace {

// Plain data and constant-initialised, so that a thread's record needs no constructor, no
// destructor and no guard: zero is "no object, no failure, no outcome".
struct ThreadRecord {
  ObjectSerial object;
  TagReason reason;
  uint32_t systemError;
  int32_t block;
  int64_t offset;
  TagCommitOutcome outcome;
  bool outcomeKnown;
};

thread_local ThreadRecord threadRecord = {};

std::atomic<ObjectSerial> lastSerial{0};

struct ResultReason {
  TagResult result;
  TagReason reason;
};

const ResultReason kResultReasons[] = {
    {TagResultNoValue, TagReasonNoValue},       {TagResultNotHandled, TagReasonNoSuchTag},
    {TagResultWrongKind, TagReasonWrongKind},   {TagResultUnsupported, TagReasonValueNotAllowed},
    {TagResultNotOffered, TagReasonNotOffered}, {TagResultFailed, TagReasonUnexpected},
};

// The thread's record, taken over for `object` when it held another's.
ThreadRecord& RecordFor(ObjectSerial object) {
  ThreadRecord& record = threadRecord;
  if (record.object != object) {
    record = ThreadRecord();
    record.object = object;
  }
  return record;
}

}  // namespace

ObjectSerial NewObjectSerial() {
  return ++lastSerial;
}

void PrepareCallStatus() {
  // The access is what makes the record; the volatile read keeps it from being left out.
  static_cast<void>(*static_cast<volatile ObjectSerial*>(&threadRecord.object));
}

void RecordCallResult(ObjectSerial object, TagResult result, const Failure& failure) {
  Failure said = failure;
  if (result == TagResultOk) {
    said = Failure();
  } else if (!said.Failed()) {
    said = FailureOf(ReasonForResult(result));
  }
  ThreadRecord& record = RecordFor(object);
  record.reason = said.reason;
  record.systemError = said.systemError;
  record.block = said.block;
  record.offset = said.offset;
}

void RecordCommitOutcome(ObjectSerial object, TagCommitOutcome outcome) {
  ThreadRecord& record = RecordFor(object);
  record.outcome = outcome;
  record.outcomeKnown = true;
}

Failure LastCallFailure(ObjectSerial object) {
  const ThreadRecord& record = threadRecord;
  Failure failure;
  if (record.object != object || record.reason == TagReasonNone) return failure;
  failure.reason = record.reason;
  failure.systemError = record.systemError;
  failure.block = record.block;
  failure.offset = record.offset;
  return failure;
}

bool LastCommitOutcome(ObjectSerial object, TagCommitOutcome& outcome) {
  const ThreadRecord& record = threadRecord;
  if (record.object != object || !record.outcomeKnown) return false;
  outcome = record.outcome;
  return true;
}

TagReason ReasonForResult(TagResult result) {
  for (const ResultReason& entry : kResultReasons) {
    if (entry.result == result) return entry.reason;
  }
  return TagReasonUnexpected;
}
