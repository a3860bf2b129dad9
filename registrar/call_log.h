// Test control of the stand-in, read from the environment on every call:
//   ZQINTRFU_CALL_LOG=<path>     appends one line per call with the arguments received;
//   ZQINTRFU_FORCE_RESULT=<n>    makes every call return n without touching the registry;
//   ZQINTRFU_FORCE_RESULT={CLSID}=<n>,{CLSID}=<n>...  does so for the calls of those classes
//                                only, so that a walk over several classes can be refused
//                                part way.
#pragma once

#include <string>
#include <vector>

#include "core/unicode.h"

// A string argument as the log shows it: UTF-8, or "(null)" for a null pointer.
std::string LoggedText(const Utf16Char* text);

// Appends the fields, tab-separated, as one line to the call log when one is named.
// Failures to write the log are ignored: it must not change the call's result.
void LogCall(const std::vector<std::string>& fields);

// True, with the value in `result`, when ZQINTRFU_FORCE_RESULT forces a decimal 32-bit result
// for every call or for the class `clsid` (registry form); anything malformed is ignored.
bool ForcedResult(const std::string& clsid, int32_t& result);
