// The library-wide services: message routing, math-error texts, the checked
// power function and the held data folder.
#include "frame/services.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frame/checked_math.h"

namespace nerola::frame {
namespace {

// One message as RecordingCallback got it. The text is a std::string, so it can be compared after
// the sender's buffer is gone.
struct Received {
  void* context;
  int32_t type;
  std::string text;
};

// Global because the host callback is a plain function pointer and can carry no state except the
// context, which the tests need for their own checks. It grows until cleared, so a test that
// counts messages per case clears it inside its loop.
std::vector<Received> g_received;

void RecordingCallback(void* context, int32_t type, const char* text) {
  g_received.push_back({context, type, text});
}

// Value-initialised to zeros: the table of host entries for tests that need none of them.
constexpr uintptr_t kNoEntries[kHostEntryCount] = {};

// Every test starts with no host values held and an empty message log, as
// after load.
class ServicesTest : public ::testing::Test {
 protected:
  // The held host values are process-wide, so they are reset here before the test body sets its
  // own.
  void SetUp() override {
    SetHostServices(nullptr, nullptr, kNoEntries);
    g_received.clear();
  }
  // Drops the pointer to context_, which would otherwise stay held after the fixture object is
  // destroyed.
  void TearDown() override { SetHostServices(nullptr, nullptr, kNoEntries); }

  // Sets both context and callback, since either one alone leaves messages going to standard
  // output.
  void ConnectHost() { SetHostServices(&context_, RecordingCallback, kNoEntries); }

  int context_ = 0;
};

// Sends one message and returns what reached standard output.
std::string PrintedBy(int32_t type, const char* text, double* result) {
  ::testing::internal::CaptureStdout();
  *result = ReportMessage(type, text);
  // The text is the return value, so the number from ReportMessage goes back through result.
  return ::testing::internal::GetCapturedStdout();
}

TEST_F(ServicesTest, MessageIsPrintedWithPrefixUnlessContextAndCallbackAreBothSet) {
  int context = 0;
  struct Case {
    const char* name;
    void* context;
    HostMessageFunction callback;
    int32_t type;
    const char* printed;  // null: the callback gets it and nothing is printed
  };
  // The first seven rows lack the context, the callback or both, and expect a printed line. Types
  // without a letter of their own, such as 7 and -1, print as "?". The last three have both and
  // expect silence on standard output.
  const Case cases[] = {
      {"nothing held, info", nullptr, nullptr, kInfo, "I | text\n"},
      {"nothing held, warning", nullptr, nullptr, kWarning, "W | text\n"},
      {"nothing held, error", nullptr, nullptr, kError, "E | text\n"},
      {"nothing held, unknown type", nullptr, nullptr, 7, "? | text\n"},
      {"nothing held, negative type", nullptr, nullptr, -1, "? | text\n"},
      {"callback without context", nullptr, RecordingCallback, kWarning, "W | text\n"},
      {"context without callback", &context, nullptr, kError, "E | text\n"},
      {"both held", &context, RecordingCallback, kWarning, nullptr},
      {"both held, unknown type", &context, RecordingCallback, 7, nullptr},
      {"both held, negative type", &context, RecordingCallback, -3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetHostServices(c.context, c.callback, kNoEntries);
    g_received.clear();
    // Starts at a value ReportMessage should not return, so the 0.0 expected below must come from
    // the call.
    double result = -1.0;
    const std::string printed = PrintedBy(c.type, "text", &result);
    EXPECT_EQ(result, 0.0);
    if (c.printed != nullptr) {
      EXPECT_EQ(printed, c.printed);
      EXPECT_TRUE(g_received.empty());
    } else {
      EXPECT_EQ(printed, "");
      ASSERT_EQ(g_received.size(), 1u);
      EXPECT_EQ(g_received[0].context, c.context);
      EXPECT_EQ(g_received[0].type, c.type);  // passed on unchanged
      EXPECT_EQ(g_received[0].text, "text");
    }
  }
}

// The percent signs must come out as they went in. Used as a printf format, "%s" and "%d" would
// read arguments that were never passed.
TEST_F(ServicesTest, PrintedTextIsNotTakenAsFormat) {
  double result = -1.0;
  EXPECT_EQ(PrintedBy(kInfo, "100% %s %d", &result), "I | 100% %s %d\n");
}

// Both calls pass the same callback, so the context is what tells which set of values is in use.
TEST_F(ServicesTest, LaterHostValuesReplaceEarlierOnes) {
  int first = 0;
  int second = 0;
  SetHostServices(&first, RecordingCallback, kNoEntries);
  SetHostServices(&second, RecordingCallback, kNoEntries);
  ReportMessage(kInfo, "x");
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].context, &second);
}

TEST_F(ServicesTest, MathErrorKindsHaveTheirTexts) {
  struct Case {
    int32_t kind;
    const char* name;
    double arg1, arg2;
    const char* text;
  };
  // The four named kinds have their own wording and any other number, negative ones included,
  // falls to "Unknown error type". Arguments appear in short form: 1e300 becomes 1e+300 and -8 has
  // no decimals. Both are shown even for one-argument functions such as sin.
  const Case cases[] = {
      {kDomain, "pow", -8, 0.5, "Argument domain error: pow(-8, 0.5)"},
      {kSingularity, "pow", 0, -1, "Argument singularity: pow(0, -1)"},
      {kOverflow, "pow", 10, 400, "Overflow range error: pow(10, 400)"},
      {kUnderflow, "pow", 10, -400, "The result is too small to be represented: pow(10, -400)"},
      {5, "sin", 1e300, 0, "Unknown error type: sin(1e+300, 0)"},
      {0, "exp", 1, 2, "Unknown error type: exp(1, 2)"},
      {7, "log", -1.5, 0, "Unknown error type: log(-1.5, 0)"},
      {-2, "pow", 0.125, 3, "Unknown error type: pow(0.125, 3)"},
  };
  ConnectHost();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g_received.clear();
    EXPECT_EQ(ReportMathError(MathErrorRecord{c.kind, c.name, c.arg1, c.arg2, 0.0}), 1);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].type, kError);
    EXPECT_EQ(g_received[0].text, c.text);
  }
}

TEST_F(ServicesTest, MathErrorWithoutHostIsPrintedAsError) {
  ::testing::internal::CaptureStdout();
  ReportMathError(MathErrorRecord{kDomain, "pow", -8, 0.5, 0.0});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "E | Argument domain error: pow(-8, 0.5)\n");
}

// The text goes to a fixed buffer; an overlong function name is cut, not
// written past the end.
TEST_F(ServicesTest, OverlongMathErrorTextIsCutToTheBuffer) {
  // Must agree with the size of the buffer the message is built in. One byte goes to the closing
  // NUL, so 1023 characters are expected.
  constexpr size_t kBufferBytes = 1024;
  const std::string long_name(3000, 'f');
  ConnectHost();
  ReportMathError(MathErrorRecord{kDomain, long_name.c_str(), 1, 2, 0.0});
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].text.size(), kBufferBytes - 1);
  // rfind with position 0 matches only at the start, so the cut must have taken the end of the
  // text and kept its beginning.
  EXPECT_EQ(g_received[0].text.rfind("Argument domain error: fff", 0), 0u);
}

TEST_F(ServicesTest, FailingPowReportsOnceAndReturnsPowsResult) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double base, exponent;
    const char* text;
  };
  // The rows cover a NaN result, infinities of both signs and results too small even for a
  // subnormal: pow(1.04, -20000) is about 1e-341, while the smallest double above zero is about
  // 4.9e-324.
  const Case cases[] = {
      {-8, 0.5, "Argument domain error: pow(-8, 0.5)"},
      {-1.5, -2.25, "Argument domain error: pow(-1.5, -2.25)"},
      {0, -1, "Argument singularity: pow(0, -1)"},
      {-0.0, -3, "Argument singularity: pow(-0, -3)"},
      {10, 400, "Overflow range error: pow(10, 400)"},
      {-10, 401, "Overflow range error: pow(-10, 401)"},
      {10, -400, "The result is too small to be represented: pow(10, -400)"},
      {1.04, -20000, "The result is too small to be represented: pow(1.04, -20000)"},
  };
  ConnectHost();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g_received.clear();
    const double expected = std::pow(c.base, c.exponent);
    const double result = CheckedPow(c.base, c.exponent);
    // NaN compares unequal to itself, so it needs its own check. The signbit comparison below
    // tells 0.0 from -0.0, which EXPECT_EQ takes as equal.
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(result));
    } else {
      EXPECT_EQ(result, expected);
      EXPECT_EQ(std::signbit(result), std::signbit(expected));
    }
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].type, kError);
    EXPECT_EQ(g_received[0].text, c.text);
  }
  EXPECT_EQ(CheckedPow(0, -1), kInf);
}

// A memo gives pow's own result, keeps it while the arguments are the same to
// the bit, and never keeps a failure: that is reported on every call.
TEST_F(ServicesTest, MemoisedPowReusesOnlyNormalResultsOfTheSameArguments) {
  ConnectHost();
  PowMemo memo;
  EXPECT_EQ(CheckedPow(memo, 1.0718, -5.0), std::pow(1.0718, -5.0));
  EXPECT_TRUE(memo.valid);
  EXPECT_EQ(CheckedPow(memo, 1.0718, -5.0), std::pow(1.0718, -5.0));
  // Another exponent, then the sign of a zero: new arguments, new results.
  EXPECT_EQ(CheckedPow(memo, 1.0718, -4.0), std::pow(1.0718, -4.0));
  // Both zero exponents give 1.0, so the result cannot show whether the memo was refilled. The
  // stored exponent bits can: they must now be those of -0.0, which differ from 0.0 in the sign
  // bit.
  EXPECT_EQ(CheckedPow(memo, 2.0, 0.0), 1.0);
  EXPECT_EQ(CheckedPow(memo, 2.0, -0.0), 1.0);
  EXPECT_EQ(memo.exponent_bits, std::bit_cast<std::uint64_t>(-0.0));
  g_received.clear();
  // Three identical failing calls must leave three messages. A memo that kept the NaN would send
  // one and then stay silent.
  for (int call = 0; call < 3; ++call) EXPECT_TRUE(std::isnan(CheckedPow(memo, -8.0, 0.5)));
  EXPECT_FALSE(memo.valid);
  ASSERT_EQ(g_received.size(), 3u);
  EXPECT_EQ(g_received[2].text, "Argument domain error: pow(-8, 0.5)");
}

// Results that are exact, zero by right, subnormal, or follow from non-finite
// arguments are no failures.
TEST_F(ServicesTest, PowWithoutFailureSendsNothing) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double base, exponent;
  };
  // Many of these look like failures by their result alone: pow(2, -inf) is 0 and pow(inf, 2) is
  // infinite, yet both are exact. pow(1, NaN) is 1, and 2 to the power -1074 is the smallest
  // subnormal.
  const Case cases[] = {
      {1.072, -5},
      {1.12, 3.5},
      {2, 0.5},
      {-8, 3},
      {-8, -2},
      {0, 2},
      {-0.0, 3},
      {0, 0},
      {5, 0},
      {0.0, 0.5},
      {kInf, 2},
      {kInf, -2},
      {-kInf, 0.5},
      {0.5, kInf},
      {2, -kInf},
      {kNaN, 2},
      {2, kNaN},
      {1, kNaN},
      {-8, kInf},
      {1e-300, 1},
      {-1, -kInf},
      {0, kInf},
      // Infinite by right, not a pole.
      {0, -kInf},
      {-0.0, -kInf},
      // Subnormal: small, but represented.
      {10, -310},
      {2, -1074},
  };
  ConnectHost();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pow(" << c.base << ", " << c.exponent << ")");
    g_received.clear();
    const double expected = std::pow(c.base, c.exponent);
    const double result = CheckedPow(c.base, c.exponent);
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(result));
    } else {
      EXPECT_EQ(result, expected);
    }
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(g_received.empty()) << g_received.front().text;
  }
}

// The caller gets a usable pointer even for null. The last check compares addresses, not
// characters: DataFolder hands out the same held text.
TEST(DataFolderTest, NullFolderHoldsTheEmptyText) {
  const char* held = SetDataFolder(nullptr);
  ASSERT_NE(held, nullptr);
  EXPECT_STREQ(held, "");
  EXPECT_EQ(DataFolder(), held);
}

TEST(DataFolderTest, SecondCallHoldsACopyOfTheSecondFolderOnly) {
  char first[] = "/data/first";
  char second[] = "/data/second folder";
  const char* held_first = SetDataFolder(first);
  EXPECT_STREQ(held_first, first);
  const char* held_second = SetDataFolder(second);
  ASSERT_NE(held_second, nullptr);
  EXPECT_NE(held_second, second);  // a copy, not the caller's text
  EXPECT_EQ(DataFolder(), held_second);
  // Overwrites the caller's buffer in place. If the folder were held by pointer, DataFolder would
  // now return a run of x.
  std::memset(second, 'x', std::strlen(second));
  EXPECT_STREQ(DataFolder(), "/data/second folder");
}

}  // namespace
}  // namespace nerola::frame
