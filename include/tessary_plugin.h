// What a host needs to load and drive the Tessary plug-in: its class and interface
// identifiers, the tag-handler interface and the exports; its records are in tessary_values.h.
//
// A host loads the module, calls DllGetClassObject(ClsidTessaryPlugin, IidClassFactory),
// creates an object with CreateInstance(nullptr, IidTagHandler) and drives it through
// ITagHandler; after a call that did not do its work, QueryInterface(IidTagStatus) on the same
// object says why. The plug-in never keeps a host buffer or a file open between calls.
//
// COM's rules hold: every failed DllGetClassObject, CreateInstance and QueryInterface leaves
// null in a non-null out pointer; LockServer(FALSE) without a lock outstanding is ignored.
//
// This folder is all a host needs: tessary_com.h (the COM types, the system's own on
// Windows), tessary_values.h (tag identifiers, value kinds, result codes, reasons, commit
// outcomes, the records; C as well as C++), this file, and tessary_metadata_c.h (ITagMetadata
// as a C table, for hosts written in C).
#pragma once

#include <cstddef>
#include <cstdint>

#include "tessary_com.h"
#include "tessary_values.h"

// {61E46736-3026-4E8D-9904-DA3832A5783A}
constexpr CLSID ClsidTessaryPlugin = {
    0x61E46736, 0x3026, 0x4E8D, {0x99, 0x04, 0xDA, 0x38, 0x32, 0xA5, 0x78, 0x3A}};
// {41BDFEB6-6345-414E-874B-545B25A5BFEB}
constexpr IID IidTagHandler = {
    0x41BDFEB6, 0x6345, 0x414E, {0x87, 0x4B, 0x54, 0x5B, 0x25, 0xA5, 0xBF, 0xEB}};
// {BEACE9F9-DB0B-4F9A-8F04-5BA458E1B4BC}
constexpr IID IidTagStatus = {
    0xBEACE9F9, 0xDB0B, 0x4F9A, {0x8F, 0x04, 0x5B, 0xA4, 0x58, 0xE1, 0xB4, 0xBC}};
// {2808C94E-4686-48B1-9989-34EB37BEC056}
constexpr IID IidTagMetadata = {
    0x2808C94E, 0x4686, 0x48B1, {0x99, 0x89, 0x34, 0xEB, 0x37, 0xBE, 0xC0, 0x56}};
// {00000000-0000-0000-C000-000000000046}
constexpr IID IidUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000001-0000-0000-C000-000000000046}
constexpr IID IidClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The category under which the plug-in registers, and its display name and file filter.
#define TESSARY_CATEGORY "CATEGORY_Tag_Unicode"
#define TESSARY_DISPLAY_NAME "Tessary Plugin"
#define TESSARY_FILE_FILTER "*.flac"

// The COM types cross the boundary as raw memory too.
static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");
static_assert(sizeof(HRESULT) == 4 && sizeof(ULONG) == 4 && sizeof(BOOL) == 4,
              "results, counts and the lock flag are 32 bits wide");

// Every size is in bytes. A read takes the buffer's capacity in *size and returns the
// value's size there; it copies only when the buffer is present and large enough. A write
// with no buffer or size 0 removes the tag. TagId 10 is the front cover's bytes. Each call that
// reaches the file (OpenFile, OpenFileAlias, CommitTags, CloseFile, GetTagValue, SetTagValue)
// leaves its reason in the calling thread's ITagStatus; a result of 0 leaves TagReasonNone.
//
// Threads: one call at a time on one object. A call that arrives while another runs on the
// same object is refused at once (TagResultFailed, reason TagReasonObjectBusy) and changes
// nothing: no lock, no wait. Separate objects share nothing and may be used on separate
// threads at once; references may be taken and dropped on any thread.
struct ITagHandler : IUnknown {
  virtual TagResult STDMETHODCALLTYPE GetInterfaceRecord(TagInterfaceRecord* record) = 0;
  virtual TagResult STDMETHODCALLTYPE Reserved0(uint32_t a, uint32_t b) = 0;
  virtual TagResult STDMETHODCALLTYPE GetPluginInfo(TagPluginInfo* info) = 0;
  // Loads the file's tags. 1 when the file cannot be loaded, with the reason in ITagStatus:
  // not found, access denied, not a file (a folder, a device, a pipe), in use by another program,
  // not FLAC, damaged metadata, a read error, held by another writer past a few seconds' wait,
  // an unreadable journal of a cut-short commit, out of memory. After a failed open, until an
  // open succeeds, reads answer 8 and writes, commits and closes 1, all with
  // TagReasonNoFileOpen, and nothing reaches any file.
  virtual TagResult STDMETHODCALLTYPE OpenFile(const Utf16Char* path) = 0;
  virtual TagResult STDMETHODCALLTYPE OpenFileAlias(const Utf16Char* path) = 0;
  // Writes the changes made since the file was opened into it; 0 once they are on disk (what it
  // did: ITagStatus::GetCommitOutcome), 1 when they could not be written: they stay pending for
  // the next commit or close, and the reason (read only, no space, the file replaced or still
  // being written, something at the journal's name, ...) is in ITagStatus.
  virtual TagResult STDMETHODCALLTYPE CommitTags() = 0;
  // Commits as CommitTags does, with the same results and reasons; the tags stay readable.
  virtual TagResult STDMETHODCALLTYPE CloseFile() = 0;
  virtual TagResult STDMETHODCALLTYPE GetTagValue(TagId id, TagValueKind* kind, void* buffer,
                                                  uint32_t* size) = 0;
  virtual TagResult STDMETHODCALLTYPE Reserved1(uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                                uint32_t e, uint32_t f) = 0;
  virtual TagResult STDMETHODCALLTYPE SetTagValue(TagId id, TagValueKind kind, const void* buffer,
                                                  uint32_t size) = 0;
  virtual TagResult STDMETHODCALLTYPE Reserved2(uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                                uint32_t e, uint32_t f) = 0;
};

// Why a call on ITagHandler did not do its work, and what a commit did: found with
// QueryInterface(IidTagStatus) on the same object (an aggregated object counts the reference
// on its outer object, as for ITagHandler). The status belongs to the object and to the calling
// thread, as COM's error information does: each ITagHandler call that reaches the file
// (OpenFile, OpenFileAlias, CommitTags, CloseFile, GetTagValue, SetTagValue) replaces it, with
// TagReasonNone when it returned 0. A thread keeps the status of the object it called last, so
// a host reads it before it calls another object on the same thread; another thread's calls
// never change it. Calls on this interface change nothing and are served while the object is
// busy with another thread's call.
struct ITagStatus : IUnknown {
  // Fills the fields that lie wholly within record->recordSize bytes (recordSize itself is left
  // as the host set it); 1 for a null record or a size smaller than the first two fields.
  virtual TagResult STDMETHODCALLTYPE GetLastFailure(TagFailureRecord* record) = 0;
  // The same failure as a short English sentence without a terminator, in UTF-16 code units;
  // the size negotiation of GetTagValue: *size in is the buffer's capacity in bytes, out the
  // text's size; copied only when the buffer is present and large enough. Empty (size 0) after
  // a call that did its work. 1 for a null size, or when memory runs out.
  virtual TagResult STDMETHODCALLTYPE GetLastFailureText(Utf16Char* buffer, uint32_t* size) = 0;
  // What the last CommitTags or CloseFile on this thread and object that returned 0 did; 8, with
  // TagCommitNothingToWrite, when there was none. 1 for a null pointer.
  virtual TagResult STDMETHODCALLTYPE GetCommitOutcome(TagCommitOutcome* outcome) = 0;
};

// Every Vorbis comment and every picture of the open file, for hosts that need more than the
// tags of ITagHandler: found with QueryInterface(IidTagMetadata) on the same object (counted on
// the outer object when aggregated). It works on the file ITagHandler::OpenFile opened and
// records its changes beside ITagHandler's, in the one edit record that CommitTags and
// CloseFile apply: the two may be mixed between one open and its close, and each read answers
// with every change made so far through either. Its calls follow ITagHandler's rules: one call
// at a time, the reason in ITagStatus, 8 (TagResultNoValue) for an index past the end or a
// name that has no comment, 1 after a failed open. Sizes and buffers negotiate as GetTagValue's
// do: *size in is the buffer's capacity in bytes, out the size the text or data needs, copied
// only when the buffer is present and large enough.
//
// Comments are listed in file order with their names as the file spells them; a comment the
// file stores against the format's rules (a value that is not UTF-8, a name with a byte outside
// them) is not listed and stays as it is (RemoveAllComments removes it with the listed ones,
// when there are any). A name
// is 1 or more bytes 0x20 to 0x7D without '='; names match without regard to ASCII case; a value
// is valid UTF-8 (from UTF-16: valid UTF-16). A name or value outside that, a null pointer where
// text is due and an unknown encoding are refused with 9 (TagResultUnsupported) and
// TagReasonValueNotAllowed, and change nothing. An edit that leaves everything as it was
// records nothing, so the commit does not write the file for it. Each call replaces the calling
// thread's ITagStatus as ITagHandler's calls do; 1 for a null count, size or record.
struct ITagMetadata : IUnknown {
  // The comment block's vendor string; empty when the file has no comment block.
  virtual TagResult STDMETHODCALLTYPE GetVendor(TagTextEncoding encoding, void* buffer,
                                                uint32_t* size) = 0;
  virtual TagResult STDMETHODCALLTYPE GetCommentCount(uint32_t* count) = 0;
  virtual TagResult STDMETHODCALLTYPE GetCommentName(uint32_t index, TagTextEncoding encoding,
                                                     void* buffer, uint32_t* size) = 0;
  virtual TagResult STDMETHODCALLTYPE GetCommentValue(uint32_t index, TagTextEncoding encoding,
                                                      void* buffer, uint32_t* size) = 0;
  // Gives `name` the `count` values in `values`: the first takes the place of the name's first
  // comment (or is appended when it has none), the others follow it spelled as that comment
  // is, and the name's later comments go. A count of 0 removes the name (0 when it had none).
  virtual TagResult STDMETHODCALLTYPE SetComment(TagTextEncoding encoding, const void* name,
                                                 const void* const* values, uint32_t count) = 0;
  // Appends one comment after the last one.
  virtual TagResult STDMETHODCALLTYPE AddComment(TagTextEncoding encoding, const void* name,
                                                 const void* value) = 0;
  // Removes every comment of `name`; 8 when there is none.
  virtual TagResult STDMETHODCALLTYPE RemoveComment(TagTextEncoding encoding, const void* name) = 0;
  // Removes every comment; the vendor string stays.
  virtual TagResult STDMETHODCALLTYPE RemoveAllComments() = 0;

  // Pictures in file order; the front cover of ITagHandler (TagIdCover) is the first of
  // picture type 3.
  virtual TagResult STDMETHODCALLTYPE GetPictureCount(uint32_t* count) = 0;
  // Fills the fields that lie wholly within record->recordSize bytes (recordSize itself is left
  // as the host set it); 1 for a null record or a size smaller than the first two fields.
  virtual TagResult STDMETHODCALLTYPE GetPicture(uint32_t index, TagPictureRecord* record) = 0;
  virtual TagResult STDMETHODCALLTYPE GetPictureText(uint32_t index, TagPictureText which,
                                                     TagTextEncoding encoding, void* buffer,
                                                     uint32_t* size) = 0;
  virtual TagResult STDMETHODCALLTYPE GetPictureData(uint32_t index, void* buffer,
                                                     uint32_t* size) = 0;
  // Puts `data` (1 byte or more) in the place of the first picture of `pictureType` (0 to 20),
  // or appends it when there is none; the others of that type stay. A null or empty MIME type
  // is taken from the bytes, as for the front cover; the width, height, depth and colours
  // always are. A null description is empty. Bytes that start like an image whose header cannot
  // be read are refused with 9, as for the front cover.
  virtual TagResult STDMETHODCALLTYPE SetPicture(uint32_t pictureType, TagTextEncoding encoding,
                                                 const void* mimeType, const void* description,
                                                 const void* data, uint32_t size) = 0;
  // Removes the picture at `index`, or every picture of `pictureType`; 8 when there is none.
  virtual TagResult STDMETHODCALLTYPE RemovePicture(uint32_t index) = 0;
  virtual TagResult STDMETHODCALLTYPE RemovePictures(uint32_t pictureType) = 0;
};

// The module's exports, as a host finds them by name.
typedef HRESULT(STDAPICALLTYPE* DllGetClassObjectFunction)(REFCLSID clsid, REFIID iid, void** out);
typedef HRESULT(STDAPICALLTYPE* DllCanUnloadNowFunction)();
typedef HRESULT(STDAPICALLTYPE* DllRegisterServerFunction)();
typedef HRESULT(STDAPICALLTYPE* DllUnregisterServerFunction)();
