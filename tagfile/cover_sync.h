// Bringing a chain's front-cover PICTURE block in line with the held cover at commit.
#pragma once

#include <FLAC++/metadata.h>

#include <cstdint>

#include <vector>

#include "cover/cover_bytes.h"
#include "cover/picture_list.h"
#include "tagfile/deferred_picture_data.h"

// The host's picture bytes that a chain's PICTURE blocks are to write, without a copy. An edit
// promises a block the bytes and drops the block's own; once every edit is done LendAll lets
// each block still in the chain use them, and ReturnAll (at the latest, the destructor, which
// must run before the chain is dropped) takes them back, so libFLAC never frees them.
class PictureLoans {
 public:
  PictureLoans() = default;
  PictureLoans(const PictureLoans&) = delete;
  PictureLoans& operator=(const PictureLoans&) = delete;
  ~PictureLoans() { ReturnAll(); }

  // Throws std::bad_alloc, before anything changed, when the promise cannot be recorded.
  void Promise(FLAC::Metadata::Picture& picture, const CoverBytes& bytes);
  // The bytes promised to `picture`, or null.
  const CoverBytes* PromisedTo(const FLAC::Metadata::Picture& picture) const;
  void LendAll(FLAC::Metadata::Chain& chain);
  void ReturnAll() noexcept;

 private:
  struct Loan {
    const ::FLAC__StreamMetadata* block;
    const CoverBytes* bytes;
    ::FLAC__StreamMetadata* lentTo;
  };
  std::vector<Loan> loans_;
};

// Gives back every loan when it goes out of scope.
class ReturnLoansOnExit {
 public:
  explicit ReturnLoansOnExit(PictureLoans& loans) : loans_(loans) {}
  ReturnLoansOnExit(const ReturnLoansOnExit&) = delete;
  ReturnLoansOnExit& operator=(const ReturnLoansOnExit&) = delete;
  ~ReturnLoansOnExit() { loans_.ReturnAll(); }

 private:
  PictureLoans& loans_;
};

// Writes the host's cover, held and sniffing cleanly, into the first front-cover block (or a
// new one appended) unless the block already matches; `changed` is set when the chain was
// changed. The bytes are promised to the block through `loans` rather than copied; the block's
// own may still be unread in `deferred`, and are read only when they may match. False when the
// chain could not be brought in line (it could not be searched, or a block could not be made
// or appended, or the cover is not one the host could have set); the held cover then still
// waits to be written.
bool SyncCoverBlock(FLAC::Metadata::Chain& chain, const CoverBytes& cover, bool& changed,
                    PictureLoans& loans, DeferredPictureData& deferred);

// Turns the first front-cover block into PADDING of the same length; true when it did.
// `walked`, when given, becomes false when the chain could not be walked at all.
bool RemoveFrontCover(FLAC::Metadata::Chain& chain, bool* walked = nullptr);

// Turns every front-cover block into PADDING of the same length; true when it turned any.
bool RemoveFrontCovers(FLAC::Metadata::Chain& chain, bool* walked = nullptr);

// Applies the full-access interface's picture edits, in order, the way the list reads see is
// edited: a removed picture becomes PADDING of its length, a new one is appended. Sets
// `changed` when the chain changed; false when a block or a copy could not be made.
bool ApplyPictureOps(FLAC::Metadata::Chain& chain, const std::vector<PictureOp>& ops, bool& changed,
                     PictureLoans& loans);

// Equal counts, both ranges present, equal bytes.
bool SameBytes(const void* a, uint32_t aCount, const void* b, uint32_t bCount);
