// The interface tables as a host written in C sees them: plain arrays of function pointers,
// each function taking the interface pointer first, in the documented slot order.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "com_test_support.h"
#include "support/flac_fixture.h"
#include "support/temp_dir.h"

namespace {

// The type a table entry is read as before it is cast to the slot's own type.
using AnySlot = void (*)();

// Reads the object's first word as the address of its function table and casts the entry at
// `index` to the caller's signature. The compiler cannot check that the signature fits the slot,
// so a wrong pairing is undefined behaviour, not a build error.
template <typename Function>
Function Slot(void* object, size_t index) {
  AnySlot const* table = *static_cast<AnySlot const* const*>(object);
  return reinterpret_cast<Function>(table[index]);
}

// The calling convention is part of each type: on 32-bit Windows the callee pops its own
// arguments, so a wrong parameter count here would unbalance the stack.
typedef HRESULT(STDMETHODCALLTYPE* QuerySlot)(void* self, REFIID iid, void** out);
typedef ULONG(STDMETHODCALLTYPE* CountSlot)(void* self);
typedef HRESULT(STDMETHODCALLTYPE* CreateSlot)(void* self, void* outer, REFIID iid, void** out);
typedef HRESULT(STDMETHODCALLTYPE* LockSlot)(void* self, int32_t lock);
// Serves each slot that takes a single output pointer, whether that is a record or, for the commit
// outcome, one integer.
typedef uint32_t(STDMETHODCALLTYPE* RecordSlot)(void* self, void* record);
typedef uint32_t(STDMETHODCALLTYPE* TwoValueSlot)(void* self, uint32_t a, uint32_t b);
typedef uint32_t(STDMETHODCALLTYPE* SixValueSlot)(void* self, uint32_t a, uint32_t b, uint32_t c,
                                                  uint32_t d, uint32_t e, uint32_t f);
typedef uint32_t(STDMETHODCALLTYPE* PathSlot)(void* self, const Utf16Char* path);
typedef uint32_t(STDMETHODCALLTYPE* NoArgumentSlot)(void* self);
typedef uint32_t(STDMETHODCALLTYPE* GetSlot)(void* self, uint32_t id, uint32_t* kind, void* buffer,
                                             uint32_t* size);
typedef uint32_t(STDMETHODCALLTYPE* SetSlot)(void* self, uint32_t id, uint32_t kind,
                                             const void* buffer, uint32_t size);

// These three are slots 0 to 2 of the factory, handler and status tables alike, which is why the
// other enums start at 3.
enum UnknownSlot : size_t { SlotQueryInterface, SlotAddRef, SlotRelease };
enum FactorySlot : size_t { SlotCreateInstance = 3, SlotLockServer };
// The values count up from 3, so SlotOpenFile is 6 and SlotReserved2 is 13. The reserved entries
// must stay: dropping one would shift each later slot onto its neighbour's function.
enum HandlerSlot : size_t {
  SlotGetInterfaceRecord = 3,
  SlotReserved0,
  SlotGetPluginInfo,
  SlotOpenFile,
  SlotOpenFileAlias,
  SlotCommitTags,
  SlotCloseFile,
  SlotGetTagValue,
  SlotReserved1,
  SlotSetTagValue,
  SlotReserved2,
};

using BinaryInterfaceTest = PluginTest;

TEST_F(BinaryInterfaceTest, FactoryTableHasUnknownThenCreateInstanceThenLockServer) {
  void* factory = nullptr;
  ASSERT_EQ(plugin->getClassObject(ClsidTessaryPlugin, IidClassFactory, &factory), S_OK);
  // The class object arrives with one reference, so this makes 2 and the query below makes 3; the
  // two releases then bring it back to 1.
  EXPECT_EQ(Slot<CountSlot>(factory, SlotAddRef)(factory), 2u);
  void* again = nullptr;
  EXPECT_EQ(Slot<QuerySlot>(factory, SlotQueryInterface)(factory, IidClassFactory, &again), S_OK);
  EXPECT_EQ(again, factory);
  EXPECT_EQ(Slot<CountSlot>(factory, SlotRelease)(factory), 2u);
  EXPECT_EQ(Slot<CountSlot>(factory, SlotRelease)(factory), 1u);

  EXPECT_EQ(Slot<LockSlot>(factory, SlotLockServer)(factory, 1), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  EXPECT_EQ(Slot<LockSlot>(factory, SlotLockServer)(factory, 0), S_OK);
  // The factory still has a reference here, yet the module reports that it can unload: the server
  // lock holds the module, a factory pointer alone does not.
  EXPECT_EQ(CanUnloadNow(), S_OK);

  void* object = nullptr;
  EXPECT_EQ(Slot<CreateSlot>(factory, SlotCreateInstance)(factory, nullptr, IidTagHandler, &object),
            S_OK);
  ASSERT_NE(object, nullptr);
  // Release returns the count that is left, so 0 shows that creating the object handed out exactly
  // one reference.
  EXPECT_EQ(Slot<CountSlot>(object, SlotRelease)(object), 0u);
  EXPECT_EQ(Slot<CountSlot>(factory, SlotRelease)(factory), 0u);
}

class HandlerTableTest : public HandlerTest {
 protected:
  // The base SetUp has to run first, because `self` borrows the handler it provides. No reference
  // is added, so the counts in the tests below start at the fixture's one.
  void SetUp() override {
    HandlerTest::SetUp();
    self = handler.get();
  }

  // Takes only handler slots, so the shared ones need an explicit HandlerSlot(...) conversion at
  // the call.
  template <typename Function>
  Function At(HandlerSlot index) {
    return Slot<Function>(self, index);
  }

  // The interface pointer as a C host holds it: its first word points at the table.
  void* self = nullptr;
};

TEST_F(HandlerTableTest, RecordSlotsWriteTheRecordsAtTheirPlaces) {
  uint32_t record[4];
  // The fill pattern makes a word that the call leaves untouched differ from the zeros expected
  // below.
  std::memset(record, 0xA5, sizeof(record));
  EXPECT_EQ(At<RecordSlot>(SlotGetInterfaceRecord)(self, record), 0u);
  EXPECT_EQ(record[0], 16u);
  EXPECT_EQ(record[1], 1u);
  EXPECT_EQ(record[2], 0u);
  EXPECT_EQ(record[3], 0u);

  // Three string pointers, then the two flag bytes right after them.
  unsigned char info[3 * sizeof(const Utf16Char*) + 2];
  std::memset(info, 0xA5, sizeof(info));
  EXPECT_EQ(At<RecordSlot>(SlotGetPluginInfo)(self, info), 0u);
  const Utf16Char* strings[3];
  // The byte array need not be aligned for pointers, so they are copied out instead of read in
  // place. With 8-byte pointers the flags sit at offsets 24 and 25.
  std::memcpy(strings, info, sizeof(strings));
  EXPECT_EQ(Narrow(strings[0]), "*.flac");
  EXPECT_EQ(Narrow(strings[1]), "");
  EXPECT_EQ(Narrow(strings[2]), "Tessary Plugin");
  EXPECT_EQ(info[sizeof(strings)], 0);
  EXPECT_EQ(info[sizeof(strings) + 1], 1);
}

TEST_F(HandlerTableTest, ReservedSlotsTakeTwoAndSixValues) {
  EXPECT_EQ(At<TwoValueSlot>(SlotReserved0)(self, 7, 8), TagResultOk);
  EXPECT_EQ(At<SixValueSlot>(SlotReserved1)(self, 1, 2, 3, 4, 5, 6), TagResultNotOffered);
  EXPECT_EQ(At<SixValueSlot>(SlotReserved2)(self, 1, 2, 3, 4, 5, 6), TagResultNotOffered);
}

TEST_F(HandlerTableTest, TagFileSlotsReachTheTagFile) {
  TempDir dir;
  ASSERT_TRUE(FlacFixture()
                  .Comments({"TITLE=Table"})
                  .Padding(1024)
                  .Audio(44100)
                  .WriteTo(dir.File("song.flac")));
  const Utf16String path = dir.WidePath("song.flac");
  EXPECT_EQ(At<PathSlot>(SlotOpenFile)(self, path.c_str()), TagResultOk);
  // Opens the same path again with no close in between, and this too must succeed.
  EXPECT_EQ(At<PathSlot>(SlotOpenFileAlias)(self, path.c_str()), TagResultOk);
  EXPECT_EQ(At<NoArgumentSlot>(SlotCommitTags)(self), TagResultOk);
  EXPECT_EQ(At<NoArgumentSlot>(SlotCloseFile)(self), TagResultOk);

  uint32_t kind = 0;
  uint32_t duration = 0xDEADBEEF;
  // The size goes both ways: the buffer's capacity in bytes on entry, the value's length on
  // return.
  uint32_t size = sizeof(duration);
  // The file is already closed, so this also shows that the values read from it outlive CloseFile.
  EXPECT_EQ(At<GetSlot>(SlotGetTagValue)(self, TagIdDuration, &kind, &duration, &size),
            TagResultOk);
  EXPECT_EQ(kind, TagValueKindInteger);
  EXPECT_EQ(size, 4u);
  // 44100 samples at 44100 per second last 1000 milliseconds.
  EXPECT_EQ(duration, 1000u);

  const Utf16String title = Utf16FromUtf8("Slot");
  // Text is measured in bytes without a terminator: the four characters of "Slot" take 8.
  const uint32_t titleBytes = static_cast<uint32_t>(title.size() * sizeof(Utf16Char));
  EXPECT_EQ(
      At<SetSlot>(SlotSetTagValue)(self, TagIdTitle, TagValueKindText, title.data(), titleBytes),
      TagResultOk);
  // The same bytes under the wrong kind are turned down, and the title set before stays, as the
  // size read below confirms.
  EXPECT_EQ(
      At<SetSlot>(SlotSetTagValue)(self, TagIdTitle, TagValueKindInteger, title.data(), titleBytes),
      TagResultWrongKind);
  // A null buffer with size 0 asks only for the length needed, and that counts as success.
  size = 0;
  EXPECT_EQ(At<GetSlot>(SlotGetTagValue)(self, TagIdTitle, &kind, nullptr, &size), TagResultOk);
  EXPECT_EQ(kind, TagValueKindText);
  EXPECT_EQ(size, titleBytes);
}

enum StatusSlot : size_t { SlotGetLastFailure = 3, SlotGetLastFailureText, SlotGetCommitOutcome };

TEST_F(HandlerTableTest, StatusTableHasUnknownThenFailureThenTextThenOutcome) {
  void* status = nullptr;
  // The status interface is a separate pointer with its own table, but it adds its reference to
  // the handler's count, now 2.
  ASSERT_EQ(At<QuerySlot>(HandlerSlot(SlotQueryInterface))(self, IidTagStatus, &status), S_OK);
  ASSERT_NE(status, nullptr);
  // A read of a tag the fresh object does not hold fails with a reason.
  uint32_t kind = 0;
  uint32_t size = 0;
  ASSERT_EQ(At<GetSlot>(SlotGetTagValue)(self, TagIdMood, &kind, nullptr, &size), TagResultNoValue);

  uint32_t record[6];
  std::memset(record, 0xA5, sizeof record);
  // The caller states the record's size, here 24 bytes, before the call; otherwise the fill
  // pattern would stand as the size.
  record[0] = sizeof record;
  EXPECT_EQ(Slot<RecordSlot>(status, SlotGetLastFailure)(status, record), TagResultOk);
  EXPECT_EQ(record[0], sizeof record);
  EXPECT_EQ(record[1], static_cast<uint32_t>(TagReasonNoValue));
  typedef uint32_t(STDMETHODCALLTYPE * TextSlot)(void* self, Utf16Char* buffer, uint32_t* size);
  size = 0;
  EXPECT_EQ(Slot<TextSlot>(status, SlotGetLastFailureText)(status, nullptr, &size), TagResultOk);
  EXPECT_GT(size, 0u);
  uint32_t outcome = 0xDEADBEEF;
  // The outcome is written even though the result is TagResultNoValue, so the two have to be
  // checked separately.
  EXPECT_EQ(Slot<RecordSlot>(status, SlotGetCommitOutcome)(status, &outcome), TagResultNoValue);
  EXPECT_EQ(outcome, static_cast<uint32_t>(TagCommitNothingToWrite));

  // The status's unknown slots speak for the same object.
  void* own = nullptr;
  EXPECT_EQ(Slot<QuerySlot>(status, SlotQueryInterface)(status, IidUnknown, &own), S_OK);
  // The fixture, `status` and `own` hold 3 references, so this makes 4. The releases go through
  // both pointers and leave the fixture's one.
  EXPECT_EQ(Slot<CountSlot>(status, SlotAddRef)(status), 4u);
  EXPECT_EQ(Slot<CountSlot>(status, SlotRelease)(status), 3u);
  EXPECT_EQ(Slot<CountSlot>(own, SlotRelease)(own), 2u);
  EXPECT_EQ(Slot<CountSlot>(status, SlotRelease)(status), 1u);
}

TEST_F(HandlerTableTest, UnknownSlotsComeFirst) {
  void* own = nullptr;
  EXPECT_EQ(At<QuerySlot>(HandlerSlot(SlotQueryInterface))(self, IidUnknown, &own), S_OK);
  ASSERT_NE(own, nullptr);
  // The IUnknown pointer may differ from the handler's, so the two addresses cannot be compared to
  // tell whether they belong to one object.
  EXPECT_NE(own, self);
  EXPECT_EQ(At<CountSlot>(HandlerSlot(SlotAddRef))(self), 3u);
  EXPECT_EQ(At<CountSlot>(HandlerSlot(SlotRelease))(self), 2u);
  EXPECT_EQ(Slot<CountSlot>(own, SlotRelease)(own), 1u);
}

}  // namespace
