// How ITagStatus hands a status to the host: into the host's record, as far as the host said
// it reaches, and as text with the size negotiation of a tag read.
#pragma once

#include <cstdint>

#include "core/failure.h"
#include "tessary_values.h"

// The smallest record a host may pass: its recordSize and reason.
constexpr uint32_t kSmallestFailureRecord = 2 * sizeof(uint32_t);

// Writes `failure` into the fields that lie wholly within record->recordSize bytes, leaving
// recordSize as the host set it and every byte beyond it alone. TagResultFailed, writing
// nothing, for a null record or one smaller than kSmallestFailureRecord.
TagResult FillFailureRecord(const Failure& failure, TagFailureRecord* record);

// FailureText(failure) as UTF-16 code units without a terminator: *size in is the buffer's
// capacity in bytes, out the text's size; copied only when the buffer is present and large
// enough. TagResultFailed for a null `size`. Allocates, so it may throw std::bad_alloc.
TagResult FillFailureText(const Failure& failure, Utf16Char* buffer, uint32_t* size);
