// A host in miniature for the robustness tests: loads the plug-in module by path, drives one
// file through its exports (open, sets, commit, close) and reports each result, or dumps every
// tag the file gives back, so that a test in another process can kill it or race it.
//
//   commit_harness MODULE FILE [--set ID=UTF8VALUE]... [--cover IMAGEFILE] [--commit]
//                  [--ready] [--wait-for PATH] [--pause PATH] [--chdir DIR] [--status]
//   commit_harness MODULE FILE --dump [--status]
//
// The edit run prints "open=R set=R commit=R close=R" and exits 0 only when every result was
// 0 ("set" is the first result other than 0, "commit" is "-" without --commit). --ready prints
// "ready" just before the commit (or the close), --wait-for prints "waiting" and holds the run
// until PATH exists, before the file is opened. --pause prints "paused" after the sets and
// holds the run until PATH exists, so that a test can change the file between the open and the
// commit; --chdir then changes the current folder to DIR. --status adds a line "status
// open=R:W commit=R:W close=R:W outcome=O": each call's result with the reason ITagStatus gave
// for it, "-" for a reason or outcome the module does not offer. Paths in the arguments are
// ASCII.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/checksum.h"
#include "core/unicode.h"
#include "platform/console.h"
#include "platform/dynamic_library.h"
#include "tessary_plugin.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Sizes above this are taken for a broken answer, not allocated.
constexpr uint32_t kLargestValue = 1u << 30;

struct SetRequest {
  TagId id = 0;
  std::string value;
};

struct Options {
  std::string module;
  std::string file;
  std::vector<SetRequest> sets;
  std::string cover;
  std::string waitFor;
  std::string pause;
  std::string chdirTo;
  bool commit = false;
  bool status = false;
  bool ready = false;
  bool dump = false;
};

bool ParseTagId(const std::string& text, TagId& id) {
  if (text.empty() || text.size() > 9) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  id = value;
  return true;
}

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  if (args.size() < 2) {
    error =
        "usage: commit_harness MODULE FILE [--set ID=VALUE]... [--cover IMAGE] [--commit]"
        " [--ready] [--wait-for PATH] [--pause PATH] [--chdir DIR] [--status] | --dump [--status]";
    return false;
  }
  options.module = args[0];
  options.file = args[1];
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--commit") {
      options.commit = true;
    } else if (arg == "--ready") {
      options.ready = true;
    } else if (arg == "--dump") {
      options.dump = true;
    } else if (arg == "--status") {
      options.status = true;
    } else if ((arg == "--set" || arg == "--cover" || arg == "--wait-for" || arg == "--pause" ||
                arg == "--chdir") &&
               hasValue) {
      const std::string& value = args[++i];
      if (arg == "--cover") {
        options.cover = value;
      } else if (arg == "--pause") {
        options.pause = value;
      } else if (arg == "--chdir") {
        options.chdirTo = value;
      } else if (arg == "--wait-for") {
        options.waitFor = value;
      } else {
        const size_t equals = value.find('=');
        SetRequest request;
        if (equals == std::string::npos || !ParseTagId(value.substr(0, equals), request.id)) {
          error = "--set takes ID=VALUE with a decimal ID, not " + value;
          return false;
        }
        request.value = value.substr(equals + 1);
        options.sets.push_back(request);
      }
    } else {
      error = "unknown or incomplete argument " + arg;
      return false;
    }
  }
  if (options.dump && (options.commit || !options.sets.empty() || !options.cover.empty())) {
    error = "--dump reads only";
    return false;
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  FILE* stream = std::fopen(path.c_str(), "rb");
  if (!stream) return false;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, got);
  const bool ok = !std::ferror(stream);
  std::fclose(stream);
  return ok;
}

bool FileExists(const std::string& path) {
  FILE* stream = std::fopen(path.c_str(), "rb");
  if (!stream) return false;
  std::fclose(stream);
  return true;
}

void PrintLine(const char* text) {
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool IsIntegerTag(TagId id) {
  return id == TagIdTrackNumber || id == TagIdRating || id == TagIdTempo;
}

// Decimal text as the host hands an integer over: 4 bytes when it fits, else 8 bytes signed.
TagResult SetInteger(ITagHandler& handler, TagId id, const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const long long number = std::strtoll(begin, &end, 10);
  if (end == begin || *end != '\0') return TagResultUnsupported;
  if (number >= 0 && number <= static_cast<long long>(UINT32_MAX)) {
    const uint32_t narrow = static_cast<uint32_t>(number);
    return handler.SetTagValue(id, TagValueKindInteger, &narrow, sizeof narrow);
  }
  const int64_t wide = number;
  return handler.SetTagValue(id, TagValueKindInteger, &wide, sizeof wide);
}

TagResult ApplySet(ITagHandler& handler, const SetRequest& request) {
  if (request.value.empty()) return handler.SetTagValue(request.id, 0, nullptr, 0);
  if (IsIntegerTag(request.id)) return SetInteger(handler, request.id, request.value);
  const Utf16String units = Utf16FromUtf8(request.value);
  return handler.SetTagValue(request.id, TagValueKindText, units.data(),
                             static_cast<uint32_t>(units.size() * sizeof(Utf16Char)));
}

// FNV-1a over the bytes: enough to tell two covers apart in a comparison.
uint64_t Checksum(const std::string& bytes) {
  return Fnv1a(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Control characters and backslashes escaped, so that each tag stays on its line.
std::string Escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Asks for the size (the cover with a capacity other than 0, which would mean "no cover"),
// then fetches exactly that many bytes. Returns the result and fills kind and bytes.
TagResult ReadValue(ITagHandler& handler, TagId id, TagValueKind& kind, std::string& bytes) {
  kind = 0;
  uint32_t size = id == TagIdCover ? UINT32_MAX : 0;
  TagResult result = handler.GetTagValue(id, &kind, nullptr, &size);
  if (result != TagResultOk) return result;
  if (size == 0) return TagResultNoValue;
  if (size > kLargestValue) return TagResultFailed;
  bytes.assign(size, '\0');
  uint32_t capacity = size;
  result = handler.GetTagValue(id, &kind, &bytes[0], &capacity);
  if (result == TagResultOk && capacity != size) result = TagResultFailed;
  if (result != TagResultOk) bytes.clear();
  return result;
}

std::string DescribeValue(TagId id, TagValueKind kind, const std::string& bytes) {
  char line[96];
  if (id == TagIdCover) {
    std::snprintf(line, sizeof line, "cover %zu bytes fnv %016" PRIx64, bytes.size(),
                  Checksum(bytes));
    return line;
  }
  if (kind == TagValueKindInteger && bytes.size() == 4) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data(), 4);
    std::snprintf(line, sizeof line, "integer %" PRIu32, value);
    return line;
  }
  if (kind == TagValueKindInteger && bytes.size() == 8) {
    int64_t value = 0;
    std::memcpy(&value, bytes.data(), 8);
    std::snprintf(line, sizeof line, "integer %" PRId64, value);
    return line;
  }
  if (kind == TagValueKindText) {
    Utf16String units(bytes.size() / 2, 0);
    if (!units.empty()) std::memcpy(&units[0], bytes.data(), units.size() * 2);
    return "text " + Escaped(Utf16ToUtf8(units.data(), units.size()));
  }
  std::snprintf(line, sizeof line, "kind %" PRIu32 " %zu bytes fnv %016" PRIx64, kind, bytes.size(),
                Checksum(bytes));
  return line;
}

void Dump(ITagHandler& handler) {
  for (TagId id = 0; id <= 22; ++id) {
    TagValueKind kind = 0;
    std::string bytes;
    const TagResult result = ReadValue(handler, id, kind, bytes);
    std::string line = std::to_string(id) + " result=" + std::to_string(result);
    if (result == TagResultOk) line += " " + DescribeValue(id, kind, bytes);
    PrintLine(line.c_str());
  }
}

std::string ResultText(TagResult result) {
  return std::to_string(result);
}

void WaitFor(const std::string& path) {
  while (!FileExists(path)) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Each call's result and the reason the module's ITagStatus gave for it, when it offers one.
class StatusLine {
 public:
  explicit StatusLine(ITagHandler& handler) {
    void* out = nullptr;
    if (handler.QueryInterface(IidTagStatus, &out) == S_OK && out)
      status_ = static_cast<ITagStatus*>(out);
  }
  ~StatusLine() {
    if (status_) status_->Release();
  }
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  void Note(const char* call, TagResult result) {
    text_ += std::string(text_.empty() ? "status " : " ") + call + "=" + ResultText(result) + ":" +
             Reason();
  }
  void NoteOutcome() {
    TagCommitOutcome outcome = 0;
    const bool offered = status_ && status_->GetCommitOutcome(&outcome) == TagResultOk;
    text_ += " outcome=" + (offered ? std::to_string(outcome) : std::string("-"));
  }
  const std::string& Text() const { return text_; }

 private:
  std::string Reason() {
    if (!status_) return "-";
    TagFailureRecord record = {};
    record.recordSize = sizeof record;
    if (status_->GetLastFailure(&record) != TagResultOk) return "-";
    return std::to_string(record.reason);
  }

  ITagStatus* status_ = nullptr;
  std::string text_;
};

int Run(const Options& options) {
  // Kept loaded until the process ends, as a host keeps a module whose objects it used.
  static DynamicLibrary library(options.module);
  if (!library.IsLoaded()) {
    std::fprintf(stderr, "commit_harness: cannot load %s: %s\n", options.module.c_str(),
                 library.Error().c_str());
    return kExitUsage;
  }
  auto getClassObject = library.Export<DllGetClassObjectFunction>("DllGetClassObject");
  if (!getClassObject) {
    std::fprintf(stderr, "commit_harness: %s has no DllGetClassObject\n", options.module.c_str());
    return kExitUsage;
  }
  std::string cover;
  if (!options.cover.empty() && !ReadWholeFile(options.cover, cover)) {
    std::fprintf(stderr, "commit_harness: cannot read %s\n", options.cover.c_str());
    return kExitUsage;
  }
  void* factoryOut = nullptr;
  HRESULT created = getClassObject(ClsidTessaryPlugin, IidClassFactory, &factoryOut);
  if (created != S_OK || !factoryOut) {
    std::fprintf(stderr, "commit_harness: DllGetClassObject failed (0x%08" PRIX32 ")\n",
                 static_cast<uint32_t>(created));
    return kExitFailed;
  }
  auto* factory = static_cast<IClassFactory*>(factoryOut);
  void* handlerOut = nullptr;
  created = factory->CreateInstance(nullptr, IidTagHandler, &handlerOut);
  factory->Release();
  if (created != S_OK || !handlerOut) {
    std::fprintf(stderr, "commit_harness: CreateInstance failed (0x%08" PRIX32 ")\n",
                 static_cast<uint32_t>(created));
    return kExitFailed;
  }
  ITagHandler& handler = *static_cast<ITagHandler*>(handlerOut);

  if (!options.waitFor.empty()) {
    PrintLine("waiting");
    WaitFor(options.waitFor);
  }
  StatusLine statusLine(handler);
  const Utf16String path = Utf16FromUtf8(options.file);
  const TagResult opened = handler.OpenFile(path.c_str());
  statusLine.Note("open", opened);
  int status = opened == TagResultOk ? 0 : kExitFailed;
  if (options.dump) {
    Dump(handler);
    const TagResult closed = handler.CloseFile();
    statusLine.Note("close", closed);
    if (options.status) PrintLine(statusLine.Text().c_str());
    handler.Release();
    if (closed != TagResultOk) status = kExitFailed;
    return status;
  }

  TagResult setResult = TagResultOk;
  for (const SetRequest& request : options.sets) {
    const TagResult result = ApplySet(handler, request);
    if (setResult == TagResultOk) setResult = result;
  }
  if (!options.cover.empty()) {
    const TagResult result =
        handler.SetTagValue(TagIdCover, 0, cover.data(), static_cast<uint32_t>(cover.size()));
    if (setResult == TagResultOk) setResult = result;
  }
  if (!options.pause.empty()) {
    PrintLine("paused");
    WaitFor(options.pause);
  }
  if (!options.chdirTo.empty() && chdir(options.chdirTo.c_str()) != 0) {
    std::fprintf(stderr, "commit_harness: cannot change to %s\n", options.chdirTo.c_str());
    return kExitUsage;
  }
  if (options.ready) PrintLine("ready");
  std::string committed = "-";
  if (options.commit) {
    const TagResult result = handler.CommitTags();
    committed = ResultText(result);
    statusLine.Note("commit", result);
    if (result == TagResultOk) statusLine.NoteOutcome();
    if (result != TagResultOk) status = kExitFailed;
  }
  const TagResult closed = handler.CloseFile();
  statusLine.Note("close", closed);
  handler.Release();
  if (setResult != TagResultOk || closed != TagResultOk) status = kExitFailed;
  const std::string line = "open=" + ResultText(opened) + " set=" + ResultText(setResult) +
                           " commit=" + committed + " close=" + ResultText(closed);
  PrintLine(line.c_str());
  if (options.status) PrintLine(statusLine.Text().c_str());
  return status;
}

}  // namespace

int HostMain(const std::vector<std::string>& args) {
  try {
    Options options;
    std::string error;
    if (!ParseOptions(args, options, error)) {
      std::fprintf(stderr, "commit_harness: %s\n", error.c_str());
      return kExitUsage;
    }
    return Run(options);
  } catch (...) {
    std::fputs("commit_harness: out of memory\n", stderr);
    return kExitFailed;
  }
}
