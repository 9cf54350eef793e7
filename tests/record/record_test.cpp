// The record every model library's _Create returns, read the way the kernel
// reads it: by byte offset. Runs against the built libraries, in the 32-bit
// build as well as the 64-bit one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frame/model_instance.h"
#include "tests/frame/loaded_library.h"

namespace nerola::testing {
namespace {

// Selects which column of the field table, and which record size, this build is checked against.
// Pointer width decides it, so the same source serves both builds.
constexpr bool kWord32 = sizeof(void*) == 4;
constexpr size_t kPointerBytes = sizeof(void*);
// Must equal the end of the last entry in kFields: 200 + 44 = 244 with 4-byte pointers, 344 + 88 =
// 432 with 8-byte ones.
constexpr size_t kRecordBytes = kWord32 ? 244 : 432;
// Counts and arrays come in matching pairs, so one position serves both: index 5 is NStates among
// the counts and States among the arrays.
constexpr int kCountFields = 11;
constexpr int kEntryPoints = 4;

// Element widths of the eleven arrays, in field order.
constexpr size_t kElementBytes[kCountFields] = {8, 8, 8, 8, 8, 8, 8, 8, 8, 20, 24};

// One library's expected shape. A count of 0 also means that the matching array pointer must be
// null.
struct LibraryCase {
  const char* name;
  int32_t counts[kCountFields];  // NParams .. NRecords24
};

// Feeds both the parameterised tests and the coverage check, so a new library needs a row here
// with its name exactly as the build lists it, underscores included.
const LibraryCase kLibraries[] = {
    {"_Nerola3_", {1861, 1, 0, 0, 1279, 111, 111, 1, 0, 0, 0}},
    {"_Outlet_Sludge_1_", {32, 1, 20, 5, 46, 0, 0, 0, 0, 0, 0}},
    {"_Outlet_Clean_1_", {32, 1, 20, 5, 46, 0, 0, 0, 0, 0, 0}},
    {"_Feed_Town_1_", {20, 1, 20, 20, 20, 0, 0, 0, 0, 0, 0}},
};

// What a field holds right after Create.
enum class Role { VersionTag, ModelKind, Count, Array, Entry, Zero };

// Holds two independent accounts of a field: offsets and widths written by hand for both
// platforms, and what the compiler makes of the declaration in this build. Comparing them catches
// a member that was moved, resized or padded.
struct Field {
  const char* name;
  size_t offset32, offset64, bytes32, bytes64;
  Role role;
  int index;               // position among the counts, arrays or entry points
  size_t declared_offset;  // where the record's declaration puts it
  size_t declared_bytes;
  size_t offset() const { return kWord32 ? offset32 : offset64; }
  size_t bytes() const { return kWord32 ? bytes32 : bytes64; }
};

// clang-format off
#define FIELD(name, o32, o64, b32, b64, role, index) \
  {#name, o32, o64, b32, b64, Role::role, index, offsetof(ModelInstance, name), \
   sizeof(ModelInstance::name)}
// clang-format on

// The binding layout: offsets and widths on the kernel's 32-bit platform and
// on our 64-bit host, in field order; together they tile the record.
const Field kFields[] = {
    FIELD(VersionTag, 0, 0, 4, 8, VersionTag, 0),    FIELD(ModelKind, 4, 8, 4, 8, ModelKind, 0),
    FIELD(NParams, 8, 16, 4, 4, Count, 0),           FIELD(NIndepVars, 12, 20, 4, 4, Count, 1),
    FIELD(NInputVars, 16, 24, 4, 4, Count, 2),       FIELD(NOutputVars, 20, 28, 4, 4, Count, 3),
    FIELD(NAlgVars, 24, 32, 4, 4, Count, 4),         FIELD(NStates, 28, 36, 4, 4, Count, 5),
    FIELD(NDerivatives, 32, 40, 4, 4, Count, 6),     FIELD(NPrevVars, 36, 44, 4, 4, Count, 7),
    FIELD(NExtraVars, 40, 48, 4, 4, Count, 8),       FIELD(NRecords20, 44, 52, 4, 4, Count, 9),
    FIELD(NRecords24, 48, 56, 4, 4, Count, 10),      FIELD(Reserved1, 52, 60, 12, 12, Zero, 0),
    FIELD(Params, 64, 72, 4, 8, Array, 0),           FIELD(IndepVars, 68, 80, 4, 8, Array, 1),
    FIELD(InputVars, 72, 88, 4, 8, Array, 2),        FIELD(OutputVars, 76, 96, 4, 8, Array, 3),
    FIELD(AlgVars, 80, 104, 4, 8, Array, 4),         FIELD(States, 84, 112, 4, 8, Array, 5),
    FIELD(Derivatives, 88, 120, 4, 8, Array, 6),     FIELD(PrevVars, 92, 128, 4, 8, Array, 7),
    FIELD(ExtraVars, 96, 136, 4, 8, Array, 8),       FIELD(Records20, 100, 144, 4, 8, Array, 9),
    FIELD(Records24, 104, 152, 4, 8, Array, 10),     FIELD(Reserved2, 108, 160, 28, 56, Zero, 0),
    FIELD(ComputeInitial, 136, 216, 4, 8, Entry, 0), FIELD(ComputeState, 140, 224, 4, 8, Entry, 1),
    FIELD(ComputeOutput, 144, 232, 4, 8, Entry, 2),  FIELD(ComputeFinal, 148, 240, 4, 8, Entry, 3),
    FIELD(KernelArea1, 152, 248, 8, 16, Zero, 0),    FIELD(HostContext, 160, 264, 4, 8, Zero, 0),
    FIELD(KernelArea2, 164, 272, 4, 8, Zero, 0),     FIELD(HostMessage, 168, 280, 4, 8, Zero, 0),
    FIELD(HostEntries, 172, 288, 28, 56, Zero, 0),   FIELD(KernelArea3, 200, 344, 44, 88, Zero, 0),
};
#undef FIELD

// Copies the bytes out instead of casting the address, which avoids alignment and aliasing
// trouble. T must be trivially copyable, and offset + sizeof(T) must stay inside the record, since
// nothing checks it here.
template <typename T>
T ReadAt(const ModelInstance& record, size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + offset, sizeof value);
  return value;
}

// Compares bytes, not numbers, so a double of -0.0 would count as nonzero. A count of 0 gives
// true.
bool AllZero(const void* bytes, size_t count) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  return std::all_of(p, p + count, [](unsigned char b) { return b == 0; });
}

// Building a string from a null pointer is undefined, so null becomes a visible text and the
// comparison fails with a readable message instead of crashing.
std::u16string WideText(const char16_t* text) { return text != nullptr ? text : u"<null>"; }

// Readable name for a parameterised case: "_Outlet_Clean_1_" -> "Outlet_Clean_1".
std::string CaseName(const ::testing::TestParamInfo<LibraryCase>& info) {
  std::string name = info.param.name;
  name.erase(0, name.find_first_not_of('_'));
  // With no trailing underscore the position is the string's length and nothing is erased. For a
  // name of underscores alone, npos + 1 wraps to 0, which is valid on the already emptied string.
  name.erase(name.find_last_not_of('_') + 1);
  return name;
}

TEST(RecordLayoutTest, FieldsTileTheRecordInOrder) {
  EXPECT_EQ(sizeof(ModelInstance), kRecordBytes);
  size_t next = 0;
  // `next` carries the end of the previous field, so a gap or an overlap shows up at the field
  // after it. In the 64-bit layout Reserved1 ends at 60 + 12 = 72, exactly where Params starts.
  for (const Field& f : kFields) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.offset(), next);
    EXPECT_EQ(f.declared_offset, f.offset());
    EXPECT_EQ(f.declared_bytes, f.bytes());
    next = f.offset() + f.bytes();
  }
  EXPECT_EQ(next, kRecordBytes);
}

// Every library the build makes is in the table above, and only those.
TEST(RecordLayoutTest, TableCoversEveryBuiltModelLibrary) {
  // Sets make the comparison independent of order. The names are split at commas alone, so a space
  // after a comma would become part of a name and fail the match.
  std::set<std::string> built;
  std::stringstream names(NEROLA_MODEL_LIBRARY_NAMES);
  for (std::string name; std::getline(names, name, ',');) built.insert(name);
  std::set<std::string> tabled;
  for (const LibraryCase& c : kLibraries) tabled.insert(c.name);
  EXPECT_EQ(built, tabled);
}

class ModelRecordTest : public ::testing::TestWithParam<LibraryCase> {
 protected:
  void SetUp() override {
    lib_ = &LoadModelLibrary(GetParam().name);
    // A fatal failure in SetUp keeps the test body from running, so the tests use lib_ without
    // checking that loading worked.
    ASSERT_EQ(lib_->error, "");
  }
  const ModelLibraryExports* lib_ = nullptr;
};

TEST_P(ModelRecordTest, FreshRecordHoldsWhatCreateSetsAtTheBindingOffsets) {
  const LibraryCase& c = GetParam();
  const Record record = CreateRecord(*lib_);
  ASSERT_NE(record, nullptr);
  const auto* raw = reinterpret_cast<const unsigned char*>(record.get());

  for (const Field& f : kFields) {
    SCOPED_TRACE(f.name);
    switch (f.role) {
      case Role::VersionTag:
        EXPECT_EQ(WideText(ReadAt<const char16_t*>(*record, f.offset())), u"2014 ");
        break;
      case Role::ModelKind:
        EXPECT_EQ(WideText(ReadAt<const char16_t*>(*record, f.offset())), u"ODE");
        break;
      case Role::Count:
        EXPECT_EQ(ReadAt<int32_t>(*record, f.offset()), c.counts[f.index]);
        break;
      case Role::Array: {
        // Read as a byte pointer because the element type differs by field; the length in bytes
        // comes from the count and kElementBytes. For 111 states that is 111 * 8 = 888 bytes.
        const auto* array = ReadAt<const unsigned char*>(*record, f.offset());
        const int32_t count = c.counts[f.index];
        if (count == 0) {
          EXPECT_EQ(array, nullptr);
        } else {
          // Has to be fatal: AllZero on the next line would read through the null pointer.
          ASSERT_NE(array, nullptr);
          EXPECT_TRUE(AllZero(array, static_cast<size_t>(count) * kElementBytes[f.index]));
        }
        break;
      }
      case Role::Entry:
        EXPECT_NE(ReadAt<ModelEntryPoint>(*record, f.offset()), nullptr);
        break;
      // Covers the host fields as well as the reserved areas: Create must leave HostContext,
      // HostMessage and HostEntries zero.
      case Role::Zero:
        EXPECT_TRUE(AllZero(raw + f.offset(), f.bytes()));
        break;
    }
  }
  // The derivatives match the states one for one.
  EXPECT_EQ(record->NDerivatives, record->NStates);
}

TEST_P(ModelRecordTest, TwoRecordsShareNothing) {
  const Record a = CreateRecord(*lib_);
  const Record b = CreateRecord(*lib_);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a.get(), b.get());
  EXPECT_NE(a->VersionTag, b->VersionTag);
  EXPECT_NE(a->ModelKind, b->ModelKind);
  for (const Field& f : kFields) {
    if (f.role != Role::Array) continue;
    SCOPED_TRACE(f.name);
    const void* pa = ReadAt<const void*>(*a, f.offset());
    const void* pb = ReadAt<const void*>(*b, f.offset());
    // Two arrays of count 0 are both null and would compare equal, so such a pair is skipped.
    if (pa != nullptr || pb != nullptr) {
      EXPECT_NE(pa, pb);
    }
  }
  // A change to one record's text or array leaves the other alone.
  const_cast<char16_t*>(a->VersionTag)[0] = u'X';
  EXPECT_EQ(WideText(b->VersionTag), u"2014 ");
  // Index 0 exists for each library in the table, the smallest NParams being 20.
  a->Params[0] = 1.0;
  EXPECT_EQ(b->Params[0], 0.0);
}

TEST_P(ModelRecordTest, GetIDReturnsTheSameStaticIdentifier) {
  const char16_t* first = lib_->get_id();
  const char16_t* second = lib_->get_id();
  // Compares addresses, not text: repeated calls must return the same storage.
  EXPECT_EQ(first, second);
  const std::string name = GetParam().name;
  // Widens the name one char at a time, which is enough for these ASCII names. The outer
  // underscores stay, unlike in CaseName.
  EXPECT_EQ(WideText(first), u"Zephal.NXLE.Model." + std::u16string(name.begin(), name.end()));
}

// The folders are writable arrays so that the caller's buffer can be changed after the call. The
// held text must then stay as it was, which a stored pointer to the argument would not give.
TEST_P(ModelRecordTest, SetPathHoldsACopyOfTheLatestFolder) {
  char first[] = "/kernel/data";
  char second[] = "/kernel/other data";
  const char* held_first = lib_->set_path(first);
  ASSERT_NE(held_first, nullptr);
  EXPECT_STREQ(held_first, first);
  const char* held_second = lib_->set_path(second);
  ASSERT_NE(held_second, nullptr);
  EXPECT_NE(held_second, static_cast<const char*>(second));
  second[0] = 'x';
  EXPECT_STREQ(held_second, "/kernel/other data");
}

// Runs the entry points in the order of a simulation on a fresh record, with zero parameters and
// no host connected, so the return value 0 must not depend on either being set up.
TEST_P(ModelRecordTest, EveryEntryPointReturnsZero) {
  const Record record = CreateRecord(*lib_);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->ComputeInitial(record.get()), 0);
  EXPECT_EQ(record->ComputeState(record.get()), 0);
  EXPECT_EQ(record->ComputeOutput(record.get()), 0);
  EXPECT_EQ(record->ComputeFinal(record.get()), 0);
  // The end of a run does not look at its argument.
  EXPECT_EQ(record->ComputeFinal(nullptr), 0);
}

// CaseName supplies the last part of each test's name. Those names must be unique, so two
// libraries may not differ by outer underscores alone.
INSTANTIATE_TEST_SUITE_P(Libraries, ModelRecordTest, ::testing::ValuesIn(kLibraries), CaseName);

}  // namespace
}  // namespace nerola::testing
