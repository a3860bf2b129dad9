// What the calling thread's last call on a plug-in object came to, as ITagStatus reports it.
// Like COM's error information it belongs to the thread: each thread keeps one record, for the
// object it called last, so no thread ever sees or changes another's and none takes a lock.
#pragma once

#include <cstdint>

#include "core/failure.h"
#include "tessary_values.h"

// Names one object for the whole life of the module and is never given twice, so that a
// record left by a destroyed object is never taken for a new one at the same address.
typedef uint64_t ObjectSerial;
ObjectSerial NewObjectSerial();

// Makes the calling thread's record exist. Where thread-local storage is made on first use
// (mingw's emulated TLS, which aborts when that allocation fails), the module calls this as
// each thread attaches, so that no tag call has to allocate for it.
void PrepareCallStatus();

// A call on `object` that returned `result` replaces the thread's status with `failure`; with
// none when it returned 0, and with the reason that stands for `result` when it failed and
// `failure` says nothing. A record of another object is dropped first, its commit outcome too.
void RecordCallResult(ObjectSerial object, TagResult result, const Failure& failure);
// A CommitTags or CloseFile on `object` that returned 0 did `outcome`.
void RecordCommitOutcome(ObjectSerial object, TagCommitOutcome outcome);

// The failure of the thread's last call on `object`; none when the thread's last call was on
// another object or there was none.
Failure LastCallFailure(ObjectSerial object);
// What the thread's last successful commit or close on `object` did; false when there was
// none since the thread last called another object.
bool LastCommitOutcome(ObjectSerial object, TagCommitOutcome& outcome);

// The reason that a tag call's result stands for when nothing said more.
TagReason ReasonForResult(TagResult result);
