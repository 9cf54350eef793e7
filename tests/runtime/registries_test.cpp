// The utility registries: get-or-create with the contents at creation,
// stream numbering and its limit, clearing, and straight-line interpolation.
#include "runtime/registries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "frame/services.h"
#include "plant/entry_points.h"
#include "runtime/interpolate.h"

namespace nerola::runtime {
namespace {

struct Received {
  int32_t type;
  std::string text;
};
std::vector<Received> g_received;
void RecordingCallback(void*, int32_t type, const char* text) {
  g_received.push_back({type, text});
}
constexpr uintptr_t kNoEntries[kHostEntryCount] = {};

// The registries are library-wide: every test starts from empty ones and a
// connected host that records the messages.
class RegistriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EmptyAll();
    g_received.clear();
    frame::SetHostServices(&context_, RecordingCallback, kNoEntries);
  }
  void TearDown() override {
    EmptyAll();
    frame::SetHostServices(nullptr, nullptr, kNoEntries);
  }
  static void EmptyAll() {
    ClearBuffers();
    ClearRands();
    ClearMarkovs();
    ClearMatrices();
  }

  int context_ = 0;
};

TEST_F(RegistriesTest, NewEntriesHoldTheirContentsAtCreation) {
  BufferEntry& buffer = GetBuffer(7);
  EXPECT_EQ(buffer.first, 7u);
  EXPECT_TRUE(buffer.second.points.empty());
  for (double v : buffer.second.numbers) EXPECT_EQ(v, 0.0);

  MarkovEntry& markov = GetMarkov(std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(markov.first, std::numeric_limits<uint32_t>::max());
  for (int32_t v : markov.second.integers) EXPECT_EQ(v, 0);
  for (double v : markov.second.numbers) EXPECT_EQ(v, 0.0);
  EXPECT_TRUE(markov.second.flag);
  EXPECT_TRUE(markov.second.first_table.empty());
  EXPECT_TRUE(markov.second.second_table.empty());
  EXPECT_EQ(markov.second.last_integer, 0);

  EXPECT_TRUE(GetMatrix(0).second.rows.empty());

  RandEntry& rand = GetRand(5);
  EXPECT_EQ(rand.second.StreamNumber, 1);
  for (double v : rand.second.numbers) EXPECT_EQ(v, 0.0);
  EXPECT_TRUE(rand.second.flag);
}

// An existing entry comes back in place with what model code stored in it.
TEST_F(RegistriesTest, ExistingEntriesKeepTheirContents) {
  GetBuffer(3).second.points[1.5] = 2.5;
  GetMatrix(3).second.rows.push_back({1.0, 2.0});
  GetMarkov(3).second.flag = false;
  GetRand(3).second.numbers[0] = 4.0;

  EXPECT_EQ(GetBuffer(3).second.points.at(1.5), 2.5);
  EXPECT_EQ(GetMatrix(3).second.rows.size(), 1u);
  EXPECT_FALSE(GetMarkov(3).second.flag);
  EXPECT_EQ(GetRand(3).second.numbers[0], 4.0);
  EXPECT_EQ(&GetBuffer(3), &GetBuffer(3));
  // Other identifiers are other objects.
  EXPECT_TRUE(GetBuffer(4).second.points.empty());
}

TEST_F(RegistriesTest, StreamNumbersFollowCreationNotIdentifiers) {
  EXPECT_EQ(GetRand(30).second.StreamNumber, 1);
  EXPECT_EQ(GetRand(10).second.StreamNumber, 2);
  EXPECT_EQ(GetRand(20).second.StreamNumber, 3);
  // Asking again draws nothing.
  EXPECT_EQ(GetRand(10).second.StreamNumber, 2);
  EXPECT_EQ(GetRand(40).second.StreamNumber, 4);
  EXPECT_TRUE(g_received.empty());
}

// Past 32 streams every new stream costs one Error message and holds 0; the
// streams holding 0 do not block anything, and existing streams stay silent.
TEST_F(RegistriesTest, StreamLimitSendsOneMessagePerNewStream) {
  for (uint32_t id = 0; id < kMaxRandStreams; ++id) {
    EXPECT_EQ(GetRand(1000 - id).second.StreamNumber, static_cast<int32_t>(id) + 1);
  }
  ASSERT_TRUE(g_received.empty());

  EXPECT_EQ(GetRand(5000).second.StreamNumber, kNoStreamNumber);
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].type, frame::kError);
  EXPECT_EQ(g_received[0].text, "Maximum number (32) of independent RNG streams exceeded");

  EXPECT_EQ(GetRand(6000).second.StreamNumber, kNoStreamNumber);
  EXPECT_EQ(g_received.size(), 2u);
  GetRand(5000);
  GetRand(1000);
  EXPECT_EQ(g_received.size(), 2u);

  // After clearing, numbering starts again at 1.
  EXPECT_EQ(ClearRands(), 0.0);
  EXPECT_EQ(GetRand(6000).second.StreamNumber, 1);
  EXPECT_EQ(g_received.size(), 2u);
}

TEST_F(RegistriesTest, ClearingEmptiesOnlyItsOwnRegistry) {
  GetBuffer(1).second.points[0.0] = 1.0;
  GetMatrix(1).second.rows.push_back({});
  GetMarkov(1).second.first_table.push_back({3.0});
  EXPECT_EQ(ClearMatrices(), 0.0);
  EXPECT_TRUE(GetMatrix(1).second.rows.empty());
  EXPECT_EQ(GetBuffer(1).second.points.size(), 1u);
  EXPECT_EQ(GetMarkov(1).second.first_table.size(), 1u);
  EXPECT_EQ(ClearBuffers(), 0.0);
  EXPECT_TRUE(GetBuffer(1).second.points.empty());
  EXPECT_EQ(ClearMarkovs(), 0.0);
  EXPECT_TRUE(GetMarkov(1).second.first_table.empty());
  // Clearing what is already empty is harmless.
  EXPECT_EQ(ClearMarkovs(), 0.0);
  EXPECT_EQ(ClearMarkovs(), 0.0);
}

TEST_F(RegistriesTest, ComputeFinalEmptiesAllFourRegistries) {
  GetBuffer(1).second.points[0.0] = 1.0;
  GetMarkov(1).second.flag = false;
  GetMatrix(1).second.rows.push_back({});
  GetRand(1);
  GetRand(2);
  // Any instance, or none: ComputeFinal touches no array.
  EXPECT_EQ(plant::ComputeFinal(nullptr), 0);
  EXPECT_TRUE(GetBuffer(1).second.points.empty());
  EXPECT_TRUE(GetMarkov(1).second.flag);
  EXPECT_TRUE(GetMatrix(1).second.rows.empty());
  EXPECT_EQ(GetRand(2).second.StreamNumber, 1);
}

TEST(InterpolateLinearTest, LineThroughTwoPointsOrStepWhenTheyShareX) {
  struct Case {
    double x, x1, y1, x2, y2, expected;
  };
  const Case cases[] = {
      {5, 0, 0, 10, 100, 50},    // inside
      {15, 0, 0, 10, 100, 150},  // beyond: extended, not clamped
      {-5, 0, 0, 10, 100, -50},  // before
      {5, 10, 100, 0, 0, 50},    // points in either order
      {5, 2, 7, 2, 9, 9},        // step: from x1 on, y2
      {2, 2, 7, 2, 9, 9},        // step edge is inclusive
      {1, 2, 7, 2, 9, 7},        // step: before x1, y1
      {3, 1, 4, 5, 4, 4},        // flat line
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(InterpolateLinear(c.x, c.x1, c.y1, c.x2, c.y2), c.expected)
        << c.x << " on (" << c.x1 << ", " << c.y1 << ")-(" << c.x2 << ", " << c.y2 << ")";
  }
}

}  // namespace
}  // namespace nerola::runtime
