/*
 * Checks how one name and value are merged into the Vorbis comments of a FLAC block: which comment
 * changes, what is appended, what must stay byte for byte and what the call returns. The tests
 * build a block with MakeBlock, run the merge functions on it and compare RawEntries, which reads
 * libFLAC's C structure, so that comments the C++ wrapper calls illegal stay visible. One table,
 * kMergeCases, serves both a single merge and its repetition. Further tests walk a whole
 * CommentStore over a block, then try FindOrAppendComment and ReplaceComment on their own.
 */
#include "tags/comment_merge.h"

#include <FLAC/metadata.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tags/comment_store.h"

namespace {

using FLAC::Metadata::VorbisComment;
using Entries = std::vector<std::string>;

const char kVendor[] = "merge test vendor";

// A comment block holding `entries` byte for byte, legal or not: libFLAC's own append
// refuses illegal entries, so they go straight into the block's comment array.
std::unique_ptr<VorbisComment> MakeBlock(const Entries& entries) {
  // Until the wrapper takes it over at the end, this object belongs to the function. A null return
  // means libFLAC could not make it; callers assert on that before they use the block.
  FLAC__StreamMetadata* raw = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
  if (raw == nullptr) return nullptr;
  FLAC__StreamMetadata_VorbisComment_Entry vendor;
  // The const_cast only satisfies the C type: with copy set to true, libFLAC duplicates the bytes
  // and leaves the constant alone.
  vendor.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(kVendor));
  // The length leaves out the terminating NUL: the array has 18 bytes, the vendor string 17.
  vendor.length = sizeof kVendor - 1;
  FLAC__metadata_object_vorbiscomment_set_vendor_string(raw, vendor, /*copy=*/true);
  FLAC__metadata_object_vorbiscomment_resize_comments(raw, static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    FLAC__StreamMetadata_VorbisComment_Entry& slot = raw->data.vorbis_comment.comments[i];
    // The resize filled the slot with an empty entry of its own; libFLAC frees with free().
    std::free(slot.entry);
    // Must come from malloc, since libFLAC releases it with free(). The extra byte holds a NUL
    // that the length below does not count, so an entry of length 0 still asks for one byte.
    slot.entry = static_cast<FLAC__byte*>(std::malloc(entries[i].size() + 1));
    std::memcpy(slot.entry, entries[i].data(), entries[i].size());
    slot.entry[entries[i].size()] = 0;
    slot.length = static_cast<uint32_t>(entries[i].size());
  }
  // Without a copy the wrapper owns raw and deletes it together with the block, so raw must not be
  // deleted here as well.
  auto block = std::make_unique<VorbisComment>(raw, /*copy=*/false);
  // The conditional is no plain return of a local, so the move has to be spelled out; a unique_ptr
  // cannot be copied into the result.
  return block->is_valid() ? std::move(block) : nullptr;
}

// The block's comments exactly as stored, illegal ones included.
Entries RawEntries(const VorbisComment& block) {
  // A borrowed pointer into the wrapper's own object, good only while the block lives.
  const FLAC__StreamMetadata* raw = block;
  Entries out;
  for (uint32_t i = 0; i < raw->data.vorbis_comment.num_comments; ++i) {
    const auto& entry = raw->data.vorbis_comment.comments[i];
    // Built from the stored length rather than up to a NUL, so an entry such as TITLE=ab, NUL, cd
    // comes back with all its 11 bytes.
    out.emplace_back(reinterpret_cast<const char*>(entry.entry), entry.length);
  }
  return out;
}

std::string Vendor(const VorbisComment& block) {
  const FLAC__StreamMetadata* raw = block;
  const auto& vendor = raw->data.vorbis_comment.vendor_string;
  return std::string(reinterpret_cast<const char*>(vendor.entry), vendor.length);
}

// Illegal comments that a file may carry: libFLAC gives them no name and no value.
const std::string kIllegalName = "TI\x01TLE=x";          // control byte in the name
// The part before the equals sign is a legal TITLE, so this also shows whether a merge of TITLE
// matches by name alone; it must not.
const std::string kIllegalValue = "TITLE=\xFF\xFE";      // value not UTF-8
const std::string kNoEquals = "TITLE";                   // no separator at all
const std::string kEmptyEntry = "";                      // zero length
// Well-formed UTF-8, unlike kIllegalValue, so a check of the encoding alone would let it pass.
const std::string kNoncharacter = "TITLE=\xEF\xBF\xBF";  // U+FFFF, refused by libFLAC

// `changed` is the expected return value of MergeStoreEntry, not whether `before` and `after`
// differ: appending an empty value adds a comment and still returns false.
struct MergeCase {
  const char* description;
  Entries before;
  std::string name;
  std::string value;
  Entries after;
  bool changed;
};

// The illegal comments are copied in while the table is initialized, so their constants must stay
// defined above it. Names match whatever their letter case, and the file's spelling survives:
// ARTIST with B turns artist=A into artist=B. Only the first match counts, even if a later
// duplicate already holds the value. Strings with a NUL inside need their length given, 11 for
// TITLE=ab, NUL, cd; that value equals "ab" because comparison stops at the NUL, so the bytes
// after it are kept.
const MergeCase kMergeCases[] = {
    {"first comment keeps its letter case and index",
     {"artist=A"},
     "ARTIST",
     "B",
     {"artist=B"},
     true},
    {"mixed-case name replaced in the middle",
     {"ALBUM=x", "Title=old", "GENRE=g"},
     "TITLE",
     "new",
     {"ALBUM=x", "Title=new", "GENRE=g"},
     true},
    {"only the first duplicate changes, equal later one",
     {"ARTIST=A", "ARTIST=B"},
     "ARTIST",
     "B",
     {"ARTIST=B", "ARTIST=B"},
     true},
    {"only the first duplicate changes",
     {"ARTIST=A", "ARTIST=B"},
     "ARTIST",
     "X",
     {"ARTIST=X", "ARTIST=B"},
     true},
    {"first duplicate already equal",
     {"ARTIST=B", "ARTIST=A"},
     "ARTIST",
     "B",
     {"ARTIST=B", "ARTIST=A"},
     false},
    {"unrelated comment stays", {"TITLE=x"}, "ARTIST", "y", {"TITLE=x", "ARTIST=y"}, true},
    {"missing name appended last",
     {"ARTIST=A", "TITLE=T"},
     "TRACKNUMBER",
     "7",
     {"ARTIST=A", "TITLE=T", "TRACKNUMBER=7"},
     true},
    {"empty block", {}, "TITLE", "t", {"TITLE=t"}, true},
    {"equal value leaves block alone", {"TITLE=same"}, "TITLE", "same", {"TITLE=same"}, false},
    {"equal value despite case of name", {"title=same"}, "TITLE", "same", {"title=same"}, false},
    {"empty value appended but not reported",
     {"ARTIST=A"},
     "TITLE",
     "",
     {"ARTIST=A", "TITLE="},
     false},
    {"empty value replaces existing", {"TITLE=x"}, "TITLE", "", {"TITLE="}, true},
    {"existing empty value equal", {"TITLE="}, "TITLE", "", {"TITLE="}, false},
    {"value compared up to its NUL",
     {std::string("TITLE=ab\0cd", 11)},
     "TITLE",
     "ab",
     {std::string("TITLE=ab\0cd", 11)},
     false},
    {"prefix name is another name",
     {"TITLES=x", "TITL=y"},
     "TITLE",
     "z",
     {"TITLES=x", "TITL=y", "TITLE=z"},
     true},
    {"non-ASCII value",
     {"TITLE=a"},
     "TITLE",
     "\xC3\xA9\xF0\x9F\x98\x80",
     {"TITLE=\xC3\xA9\xF0\x9F\x98\x80"},
     true},
    {"value with equals sign", {"TITLE=a"}, "TITLE", "x=y", {"TITLE=x=y"}, true},
    {"illegal comments are skipped and kept",
     {kIllegalName, kIllegalValue, kNoEquals, kEmptyEntry, "title=old"},
     "TITLE",
     "new",
     {kIllegalName, kIllegalValue, kNoEquals, kEmptyEntry, "title=new"},
     true},
    {"illegal comment of the same name does not match",
     {kIllegalValue},
     "TITLE",
     "v",
     {kIllegalValue, "TITLE=v"},
     true},
    {"value libFLAC refuses leaves comment as it was",
     {"TITLE=old"},
     "TITLE",
     "x\xEF\xBF\xBF",
     {"TITLE=old"},
     false},
    {"value that is not UTF-8 leaves comment as it was",
     {"TITLE=old"},
     "TITLE",
     "\xFF",
     {"TITLE=old"},
     false},
    {"name libFLAC refuses appends nothing", {"TITLE=t"}, "BAD=NAME", "v", {"TITLE=t"}, false},
    {"noncharacter already in file is illegal and kept",
     {kNoncharacter},
     "TITLE",
     "ok",
     {kNoncharacter, "TITLE=ok"},
     true},
};

TEST(MergeStoreEntry, ChangesFirstMatchOrAppends) {
  for (const MergeCase& c : kMergeCases) {
    SCOPED_TRACE(c.description);
    std::unique_ptr<VorbisComment> block = MakeBlock(c.before);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(MergeStoreEntry(*block, c.name, c.value), c.changed);
    EXPECT_EQ(RawEntries(*block), c.after);
    // The vendor string lies in the same block as the comments, and a merge must leave it alone.
    EXPECT_EQ(Vendor(*block), kVendor);
  }
}

// A merge must be idempotent, or saving unchanged tags would count as a change again. The empty
// value is the subtle case: the first call appends TITLE= and returns false, the second finds it
// equal and must not append another. The first result is ignored here because the test above
// covers it.
TEST(MergeStoreEntry, SecondMergeOfTheSameEntryChangesNothing) {
  for (const MergeCase& c : kMergeCases) {
    SCOPED_TRACE(c.description);
    std::unique_ptr<VorbisComment> block = MakeBlock(c.before);
    ASSERT_NE(block, nullptr);
    MergeStoreEntry(*block, c.name, c.value);
    const Entries once = RawEntries(*block);
    EXPECT_FALSE(MergeStoreEntry(*block, c.name, c.value));
    EXPECT_EQ(RawEntries(*block), once);
  }
}

// The commit's loop: every store entry in key order.
bool MergeStore(VorbisComment& block, const CommentStore& store) {
  bool changed = false;
  // The merge stands left of the || so that it runs for each entry. With `changed` first,
  // short-circuiting would skip the remaining entries after the first change.
  for (const auto& entry : store)
    changed = MergeStoreEntry(block, entry.first, entry.second) || changed;
  return changed;
}

// New names land in the store's key order, not in the order of the Put calls, which the cases
// deliberately scramble. DISCNUMBER comes before DISC_2 because N (0x4E) sorts below the
// underscore (0x5F). Names the block already has keep their place and spelling: title=old becomes
// title=new at index 0, and only DATE is appended.
TEST(MergeStoreEntry, StoreWalkAppendsNewNamesInKeyOrder) {
  struct Case {
    const char* description;
    Entries before;
    std::vector<std::pair<std::string, std::string>> store;
    Entries after;
  };
  const Case cases[] = {
      {"ALBUM before GENRE",
       {"TITLE=t"},
       {{"GENRE", "g"}, {"ALBUM", "a"}},
       {"TITLE=t", "ALBUM=a", "GENRE=g"}},
      {"empty block gets every entry",
       {},
       {{"TITLE", "t"}, {"ARTIST", "r"}, {"DISC_2", "2"}, {"DISCNUMBER", "1"}},
       {"ARTIST=r", "DISCNUMBER=1", "DISC_2=2", "TITLE=t"}},
      {"existing names stay in place",
       {"title=old", "x_other=keep", "Artist=A"},
       {{"TITLE", "new"}, {"ARTIST", "A"}, {"DATE", "2001"}},
       {"title=new", "x_other=keep", "Artist=A", "DATE=2001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    CommentStore store;
    for (const auto& entry : c.store) store.Put(entry.first, entry.second);
    std::unique_ptr<VorbisComment> block = MakeBlock(c.before);
    ASSERT_NE(block, nullptr);
    // Holds for each case because its store has at least one name or value the block lacks; the
    // second walk below then finds nothing to do.
    EXPECT_TRUE(MergeStore(*block, store));
    EXPECT_EQ(RawEntries(*block), c.after);
    EXPECT_FALSE(MergeStore(*block, store));
  }
}

// The illegal TITLE comment is passed over, and Genre=Rock wins over the later GENRE=Jazz although
// its letter case differs from the name asked for.
TEST(FindOrAppendComment, ReturnsAnIndependentCopyOfTheFirstMatch) {
  std::unique_ptr<VorbisComment> block = MakeBlock({kIllegalValue, "Genre=Rock", "GENRE=Jazz"});
  ASSERT_NE(block, nullptr);
  VorbisComment::Entry found = FindOrAppendComment(*block, "GENRE");
  ASSERT_TRUE(found.is_valid());
  EXPECT_EQ(std::string(found.get_field(), found.get_field_length()), "Genre=Rock");
  // Editing the returned entry must not reach the block; a caller has to write it back, as
  // ReplaceComment does.
  found.set_field_value("Pop");
  // The parentheses keep the commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ(RawEntries(*block), (Entries{kIllegalValue, "Genre=Rock", "GENRE=Jazz"}));
}

// The name with an empty value goes into the block at once and also comes back as a separate copy.
// A block holding only illegal comments counts as having no match, and those comments stay in
// front of the new one.
TEST(FindOrAppendComment, AppendsNameAndEqualsSignWhenNothingMatches) {
  for (const Entries& before :
       {Entries{}, Entries{"TITLE=t"}, Entries{kIllegalName, kEmptyEntry}}) {
    SCOPED_TRACE(std::to_string(before.size()) + " comments before");
    std::unique_ptr<VorbisComment> block = MakeBlock(before);
    ASSERT_NE(block, nullptr);
    VorbisComment::Entry appended = FindOrAppendComment(*block, "MOOD");
    ASSERT_TRUE(appended.is_valid());
    EXPECT_EQ(std::string(appended.get_field(), appended.get_field_length()), "MOOD=");
    Entries expected = before;
    expected.push_back("MOOD=");
    EXPECT_EQ(RawEntries(*block), expected);
    appended.set_field_value("changed");
    EXPECT_EQ(RawEntries(*block), expected);
  }
}

// The replacement goes in whole, with its own spelling of the name: DATE=1999 becomes Date=2024.
// The second date stays, and so does the entry without an equals sign.
TEST(ReplaceComment, ReplacesOnlyTheFirstMatch) {
  std::unique_ptr<VorbisComment> block =
      MakeBlock({kNoEquals, "DATE=1999", "date=2000", "TITLE=t"});
  ASSERT_NE(block, nullptr);
  ReplaceComment(*block, VorbisComment::Entry("Date", "2024"));
  EXPECT_EQ(RawEntries(*block), (Entries{kNoEquals, "Date=2024", "date=2000", "TITLE=t"}));
}

TEST(ReplaceComment, WithoutMatchOrWithIllegalCommentDoesNothing) {
  const Entries before = {kIllegalValue, kEmptyEntry, "TITLE=t"};
  std::unique_ptr<VorbisComment> block = MakeBlock(before);
  ASSERT_NE(block, nullptr);
  ReplaceComment(*block, VorbisComment::Entry("ARTIST", "a"));
  EXPECT_EQ(RawEntries(*block), before);
  // Its name part reads TITLE, and the block holds a legal TITLE=t that must not be overwritten by
  // it.
  const VorbisComment::Entry illegal(kIllegalValue.c_str(),
                                     static_cast<uint32_t>(kIllegalValue.size()));
  // Makes sure the wrapper really rejects the entry; otherwise the call below would not test the
  // illegal case.
  ASSERT_FALSE(illegal.is_valid());
  ReplaceComment(*block, illegal);
  EXPECT_EQ(RawEntries(*block), before);
  // A default-built entry has had no field set, so there is nothing to look for and the block must
  // stay as it is.
  const VorbisComment::Entry empty;
  ReplaceComment(*block, empty);
  EXPECT_EQ(RawEntries(*block), before);
}

}  // namespace
