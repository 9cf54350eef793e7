// Descriptions on a base: a file that names `base = "default"` or another
// file gives only what differs, and reads as the full file edited the same
// way; chains, cycles, and messages that name the file a value was set in.
#include <gtest/gtest.h>

#include <map>

#include "host/description/description.h"
#include "tests/host/description/description_support.h"

namespace nerola::testing {
namespace {

using Files = std::map<std::string, std::string>;

// Parses `files["plant.toml"]`; every other file (bases, series) is read
// from `files` by its path, the default series by its name.
Description ParseFiles(const Files& files) {
  // Paths are put in normal form before the lookup, since a base's folder joined to a file name
  // may leave "." or ".." in them; the keys of `files` must be in that form too, as "sub/own.csv"
  // is.
  const FileReader read = [files](const std::filesystem::path& path) -> std::string {
    const auto it = files.find(path.lexically_normal().string());
    if (it != files.end()) return it->second;
    // The map was searched first, so a case can give its own text under this name. The file name
    // alone is compared: a description in any folder finds the default series beside it.
    if (path.filename() == kSeriesName) return DefaultSeriesText();
    throw DescriptionError("cannot open '" + path.string() + "': no such file");
  };
  return ParseDescription(files.at(kName), kName, {}, read);
}

std::string Message(const Files& files) {
  try {
    ParseFiles(files);
  } catch (const DescriptionError& e) {
    return e.what();
  }
  // No expected message starts with this, so a description accepted against expectation fails the
  // prefix check and shows as such.
  return "(accepted)";
}

void ExpectSameValues(const std::vector<SlotValue>& a, const std::vector<SlotValue>& b,
                      const char* what) {
  // Equal lengths are needed before b[i] is read below. A fatal failure leaves this helper alone;
  // ExpectSamePlant goes on with its next list.
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].symbol, b[i].symbol) << what;
    EXPECT_EQ(a[i].value, b[i].value) << what << " " << a[i].symbol->name;
  }
}

void ExpectSamePlant(const Description& a, const Description& b) {
  ExpectSameValues(a.params, b.params, "parameters");
  ExpectSameValues(a.states, b.states, "initial states");
  ExpectSameValues(a.kernel_inputs, b.kernel_inputs, "kernel inputs");
  EXPECT_EQ(a.output.variables, b.output.variables);
  EXPECT_EQ(a.output.interval, b.output.interval);
  EXPECT_EQ(a.dynamic.days, b.dynamic.days);
  // Fatal, because with one series absent the reads through b.series below would have no object
  // behind them.
  ASSERT_EQ(a.series.has_value(), b.series.has_value());
  if (a.series) {
    EXPECT_EQ(a.series->values, b.series->values);
  }
}

struct SameAsEdited {
  const char* label;
  std::string changes;      // after `base = "default"`
  std::vector<Edit> edits;  // the same change made to the full default
};

// One line on the base may stand for several edits: Temperature = 12 sets T_Kernel of three tanks.
// "AeratedTank.Volume" = 90 under [parameters] is matched by an edit of the initial V, 80 to 90.
// The space that ends a search text such as "V = 80 " makes it match the whole number.
const SameAsEdited kSameAsEdited[] = {
    {"DesignNameSetsAllItsSlots",
     "[inputs]\nTemperature = 12\n",
     {{"\"AnaerobicTank.T_Kernel\" = 15", "\"AnaerobicTank.T_Kernel\" = 12"},
      {"\"AnoxicTank.T_Kernel\" = 15", "\"AnoxicTank.T_Kernel\" = 12"},
      {"\"AeratedTank.T_Kernel\" = 15", "\"AeratedTank.T_Kernel\" = 12"}}},
    {"WasteFlowSetsBothPhases",
     "[inputs]\nWasteFlow = 8\n",
     {{"\"WasteTimer.Output1\" = 6", "\"WasteTimer.Output1\" = 8"},
      {"\"WasteTimer.Output2\" = 6", "\"WasteTimer.Output2\" = 8"}}},
    {"DottedKeysOverAQuotedOne",
     "[parameters.AnaerobicTank]\nVol = 50\n",
     {{"\"AnaerobicTank.Vol\" = 40", "\"AnaerobicTank.Vol\" = 50"}}},
    {"OneInitialValueKeepsTheOthers",
     "[initial.AeratedTank]\nV = 90\nS_O = 1\n",
     {{"V = 80 ", "V = 90 "}, {"S_O = 2 ", "S_O = 1 "}}},
    {"AeratedVolumeIsTheInitialVolume",
     "[parameters]\n\"AeratedTank.Volume\" = 90\n",
     {{"V = 80 ", "V = 90 "}}},
    {"LikeReplacesTheBaseConcentrations",
     "[initial.SludgeRecycleLag]\nlike = \"AnoxicTank\"\n",
     {{"like = \"AeratedTank\"", "like = \"AnoxicTank\""}}},
    {"AListIsReplacedWhole",
     "[output]\nvariables = [\"Permeate_1.COD\"]\n",
     {{"variables = [", "variables = [\"Permeate_1.COD\"]\nunused = ["}}},
    {"ASettingKeepsTheOtherSettings", "[dynamic]\ndays = 3\n", {{"days = 14 ", "days = 3 "}}},
};

class OnDefault : public ::testing::TestWithParam<SameAsEdited> {};

TEST_P(OnDefault, ReadsAsTheFullFileEditedTheSameWay) {
  const SameAsEdited& c = GetParam();
  std::string full = EditedDefault(c.edits);
  // The renamed list of the list case is no key of [output]: dropped again.
  if (const size_t at = full.find("unused = ["); at != std::string::npos) {
    // The edit put the new list before the old one and left the old entries under `unused`. The
    // length runs to the first ']', plus 2 for the bracket and the line end: "unused = [x]" has
    // its bracket 11 after the start, so 13 bytes go. No entry of the list may hold a ']' itself.
    full.erase(at, full.find(']', at) - at + 2);
  }
  ExpectSamePlant(ParseFiles({{kName, "base = \"default\"\n" + c.changes}}), Parse(full));
}

INSTANTIATE_TEST_SUITE_P(Base, OnDefault, ::testing::ValuesIn(kSameAsEdited),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Base, AChainTakesEachValueFromTheNearestFile) {
  const Files files = {
      {kName, "base = \"sub/mid.toml\"\n[inputs]\n\"AnoxicTank.T_Kernel\" = 10\n"},
      {"sub/mid.toml",
       "base = \"default\"\n[inputs]\nTemperature = 12\n[inputs.series]\nfile = \"own.csv\"\n"},
      // The base's series is found beside the base.
      {"sub/own.csv", "time [d],AeratedTank.T_Kernel [degC]\n0,11\n20,11\n"},
  };
  // Temperature = 12 in the middle file reaches three tanks, then the nearer plant.toml puts 10 on
  // AnoxicTank alone. The series gives AeratedTank 11, yet kernel_inputs still holds the constant
  // 12: series values are kept apart.
  const Description d = ParseFiles(files);
  EXPECT_EQ(ValueOf(d.kernel_inputs, "AnaerobicTank.T_Kernel"), 12);
  EXPECT_EQ(ValueOf(d.kernel_inputs, "AnoxicTank.T_Kernel"), 10);
  EXPECT_EQ(ValueOf(d.kernel_inputs, "AeratedTank.T_Kernel"), 12);
  ASSERT_TRUE(d.series.has_value());
  EXPECT_EQ(d.series->file, "sub/own.csv");
  // A value keeps the place it was set at, in whichever file.
  for (const SlotValue& v : d.kernel_inputs) {
    if (v.symbol->name == "AnoxicTank.T_Kernel") {
      // Column 25 is the value's: the quoted key takes 21 characters and " = " three more. For
      // Temperature, set once for several slots, the place is that one line, 3:15.
      EXPECT_EQ(v.where.ToString(), "plant.toml:3:25");
    }
    if (v.symbol->name == "AeratedTank.T_Kernel") {
      EXPECT_EQ(v.where.ToString(), "sub/mid.toml:3:15");
    }
    if (v.symbol->name == "OxygenController.Gain") {
      EXPECT_EQ(v.where.file, "default");
    }
  }
}

struct Refused {
  const char* label;
  Files files;
  std::string message;  // the whole first line
};

// A bad value is reported at the value and an unknown name at the key, hence column 1 for
// 'Temprature'. The cycle is reported in a.toml, whose base leads back to a file already in the
// chain, not in plant.toml where reading began.
const Refused kRefused[] = {
    {"Cycle",
     {{kName, "base = \"a.toml\"\n"}, {"a.toml", "base = \"plant.toml\"\n"}},
     "a.toml:1:8: 'base' = 'plant.toml' makes a cycle (plant.toml -> a.toml -> plant.toml): the "
     "chain of bases must end"},
    {"MissingBase",
     {{kName, "base = \"gone.toml\"\n"}},
     "plant.toml:1:8: base: cannot open 'gone.toml': no such file"},
    {"BaseNotAString",
     {{kName, "base = 3\n"}},
     "plant.toml:1:8: 'base' must be a string: \"default\" or the path of a description, not an "
     "integer"},
    {"SyntaxErrorInTheBase",
     {{kName, "base = \"b.toml\"\n"}, {"b.toml", "base = \"default\"\n[inputs\n"}},
     "b.toml:2:8: Error while parsing table header"},
    {"BadValueInTheBaseNamesTheBase",
     {{kName, "base = \"b.toml\"\n"}, {"b.toml", "base = \"default\"\n[parameters]\nmu_H = -1\n"}},
     "b.toml:3:8: 'mu_H' = -1: must be >= 0 1/d"},
    {"DesignNameAndMemberInOneFile",
     {{kName, "base = \"default\"\n[inputs]\nTemperature = 12\n\"AnoxicTank.T_Kernel\" = 3\n"}},
     "plant.toml:3:15: 'AnoxicTank.T_Kernel' is set twice (first at plant.toml:4:25)"},
    {"DesignNameOutOfRangeOnce",
     {{kName, "base = \"default\"\n[inputs]\nTemperature = 60\n"}},
     "plant.toml:3:15: 'Temperature' = 60: must be in [0, 50] degC"},
    {"PlaceNameAndPlaceInOneFile",
     {{kName,
       "base = \"default\"\n[parameters]\n\"AeratedTank.Volume\" = 90\n[initial.AeratedTank]\nV "
       "= 91\n"}},
     "plant.toml:3:24: 'AeratedTank.Volume' is initial.AeratedTank.V, set already (at "
     "plant.toml:5:5)"},
    {"UnknownNameSuggestsTheDesignName",
     {{kName, "base = \"default\"\n[inputs]\nTemprature = 12\n"}},
     "plant.toml:3:1: unknown kernel input 'Temprature' (did you mean 'Temperature'?)"},
    // As near as 'AeratedTank.J1', but the name it starts.
    {"UnknownNameSuggestsTheNameItStarts",
     {{kName, "base = \"default\"\n[parameters]\n\"AeratedTank.Vol\" = 90\n"}},
     "plant.toml:3:1: unknown parameter 'AeratedTank.Vol' (did you mean 'AeratedTank.Volume'?)"},
};

// GoogleTest finds these by argument-dependent lookup, so they must stay in the namespace of their
// types. Without them it would print a parameter as raw bytes.
void PrintTo(const Refused& r, std::ostream* out) { *out << r.label; }
void PrintTo(const SameAsEdited& c, std::ostream* out) { *out << c.label; }

class BaseRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(BaseRefused, SaysWhereAndWhy) {
  const std::string message = Message(GetParam().files);
  const std::string first = message.substr(0, message.find('\n'));
  // A prefix is compared, so an expected message may stop before details that follow on the same
  // line. With no line end in the message, find gives npos and substr takes it whole.
  EXPECT_TRUE(first.starts_with(GetParam().message)) << message;
}

INSTANTIATE_TEST_SUITE_P(Base, BaseRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace nerola::testing
