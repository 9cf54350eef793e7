// Bad descriptions, one line per failure mode: each is the default with a
// small edit, and the message must name the place (file:line:column) and
// the name at fault.
#include <gtest/gtest.h>

#include "host/description/description.h"
#include "host/description/description_detail.h"
#include "tests/host/description/description_support.h"

namespace nerola::host {
namespace {

using testing::Edit;
using testing::EditedDefault;
using testing::Parse;

// Checks the error text that the description reader throws for bad input. A table row carries its
// edits to the default description and the start of the message they must cause; the first test
// builds the edited text, works out the expected place from that same text, parses it and searches
// the exception's message for the result. The later tests go past the table: several problems in
// one message, the escaping of echoed user text, and a path that cannot be read. Rows share no
// state, because every one starts again from the default text.
struct BadDescription {
  std::vector<Edit> edits;
  // The message must hold "plant.toml:<line>:<column>: <message>", with the
  // line of the first line holding `locate` in the edited text. Without
  // `locate`, `message` is the whole expected fragment.
  std::string locate;
  // Counted from 1. An unknown or misplaced name is reported where the name starts, a bad value
  // where the value starts: `mu_H = "six"` gives 8, since the name, a space, the equals sign and a
  // space fill columns 1 to 7. In `[stedy]` the name starts after the bracket, at 2. Zero leaves
  // the column out of the expected text.
  int column;
  // Must follow the position directly, but may stop before the real message ends, as "the membrane
  // flux weights" does. An empty one checks the position alone.
  std::string message;
  // The contents served for the series file. A row that leaves this out gets the default series,
  // so just the rows about bad series data have to give it.
  std::string series = DefaultSeriesText();
};

// Builds the fragment to search for. `text` must be the description after the row's edits, because
// an edit may add or remove lines and so move everything below it.
std::string Expected(const std::string& text, const BadDescription& c) {
  // Rows about series data take this way out: their place is in the CSV file, so the "plant.toml"
  // prefix would be wrong. Their message spells out its own place, such as
  // "dry-weather-14d.csv:2:3" for `abc` in "0,abc" below the header line.
  if (c.locate.empty()) return c.message;
  std::string expected = testing::kName;
  expected += ':';
  expected += std::to_string(testing::LineOf(text, c.locate));
  if (c.column > 0) {
    expected += ':';
    expected += std::to_string(c.column);
  }
  expected += ": ";
  return expected + c.message;
}

// Edits replace the first occurrence of their text, so the search text carries enough context to
// hit the right spot, such as the trailing space in "S_NO = 5 ". An empty replacement deletes the
// whole line, which is how the missing-value rows are made. If the default description changes and
// a search text is gone, Edited reports that as a failure of its own. The flux weights need two
// edits in one row, because the error is about their sum and one weight left above 0 would keep it
// positive.
const BadDescription kBadDescriptions[] = {
    // Unknown names, with the nearest known one.
    {{{"mu_H = 6", "mu_HH = 6"}}, "mu_HH", 1, "unknown parameter 'mu_HH' (did you mean 'mu_H'?)"},
    {{{"\"AeratedTank.J1\" = 0.4111", "\"AeratedTank.JI\" = 0.4111"}},
     "AeratedTank.JI",
     1,
     "unknown kernel input 'AeratedTank.JI' (did you mean 'AeratedTank.J1'?)"},
    {{{"mu_H = 6", "mu_H = 6\n\"AeratedTank.SludgDemand\" = 1356"}},
     "SludgDemand",
     1,
     "unknown parameter 'AeratedTank.SludgDemand' (did you mean 'AeratedTank.SludgeDemand'?)"},
    {{{"[steady]", "[stedy]"}}, "[stedy]", 2, "unknown section [stedy] (did you mean 'steady'?)"},
    {{{"[initial.AnoxicTank]", "[initial.AnoxicTenk]"}},
     "[initial.AnoxicTenk]",
     10,
     "unknown unit [initial.AnoxicTenk]; contents are given for the tanks and the recycle lags "
     "(did you mean 'AnoxicTank'?)"},
    {{{"X_AUT = 250", "X_AUTO = 250"}},
     "X_AUTO",
     1,
     "unknown key 'X_AUTO' in [initial.AeratedTank] (did you mean 'X_AUT'?)"},
    {{{"like = \"AeratedTank\"", "like = \"AeratedTnk\""}},
     "AeratedTnk",
     8,
     "'SludgeRecycleLag.like': unknown tank 'AeratedTnk' (did you mean 'AeratedTank'?)"},
    {{{"\"totalSRT\",", "\"totalSTR\","}},
     "totalSTR",
     3,
     "unknown output variable 'totalSTR' (did you mean 'totalSRT'?)"},
    {{{"\ndays = 14", "\ndayz = 14"}},
     "dayz",
     1,
     "unknown setting 'dayz' in [dynamic] (did you mean 'days'?)"},
    {{{"start_from_steady_state = true", "start_from_steady_state = true\n[limits]\nmax_rows = 3"}},
     "max_rows",
     1,
     "unknown setting 'max_rows' in [limits] (one of max_steps_per_day, max_wall_seconds, "
     "max_output_rows)"},
    {{{"start_from_steady_state = true",
       "start_from_steady_state = true\n[limits]\nmax_output_rows = 2.5"}},
     "max_output_rows",
     19,
     "'limits.max_output_rows' = 2.5: must be a whole number of rows"},
    {{{"file = \"dry-weather-14d.csv\"", "file = \"dry-weather-14d.csv\"\nfiles = 1"}},
     "files",
     1,
     "unknown key 'files' in [inputs.series] (did you mean 'file'?)"},
    {{{"mu_H = 6", "mu_H = = 6"}}, "mu_H = =", 8, ""},  // the syntax error's own text follows

    // Missing values, at their section.
    {{{"mu_H = 6", ""}}, "[parameters]", 1, "missing parameter 'mu_H' [1/d]"},
    {{{"\"AeratedTank.MembraneArea\" = 1200", ""}},
     "[inputs]",
     1,
     "missing kernel input 'AeratedTank.MembraneArea' [m2]"},
    {{{"X_PP = 150", ""}},
     "[initial.AeratedTank]",
     1,
     "missing initial concentration 'AeratedTank.X_PP' in [initial.AeratedTank]"},
    {{{"V = 80", ""}}, "[initial.AeratedTank]", 1, "missing initial volume 'AeratedTank.V' [m3]"},
    {{{"Q = 1350", ""}},
     "[initial.SludgeRecycleLag]",
     1,
     "missing initial flow 'SludgeRecycleLag.Q' [m3/d]"},

    // Values that are not finite numbers.
    {{{"mu_H = 6", "mu_H = \"six\""}}, "mu_H", 8, "'mu_H' must be a number, not a string"},
    {{{"mu_H = 6", "mu_H = nan"}}, "mu_H", 8, "'mu_H' is not a finite number"},
    {{{"\"OxygenController.Gain\" = 25", "\"OxygenController.Gain\" = -inf"}},
     "OxygenController.Gain",
     27,
     "'OxygenController.Gain' is not a finite number"},
    {{{"S_I = 30", "S_I = [30]"}},
     "S_I = [30]",
     7,
     "'AnaerobicTank.S_I' must be a number, not a list"},

    // Settings the model cannot survive.
    {{{"\"AnoxicRecycleLag.TimeConstant\" = 0.001", "\"AnoxicRecycleLag.TimeConstant\" = 0"}},
     "AnoxicRecycleLag.TimeConstant",
     35,
     "'AnoxicRecycleLag.TimeConstant' = 0: must be > 0 d (the lag divides by its time constant)"},
    {{{"\"AeratedTank.w1\" = 9", "\"AeratedTank.w1\" = 0"},
      {"\"AeratedTank.w2\" = 1", "\"AeratedTank.w2\" = 0"}},
     "\"AeratedTank.w1\"",
     20,
     "the membrane flux weights"},
    {{{"\"OxygenController.IntegralTime\" = 0.002", "\"OxygenController.IntegralTime\" = 0"}},
     "OxygenController.IntegralTime",
     35,
     "'OxygenController.IntegralTime' = 0: must be > 0 d (the controller divides its integral by "
     "the integral time)"},
    {{{"Y_H = 0.625", "Y_H = 0"}},
     "Y_H",
     7,
     "'Y_H' = 0: must be in (0, 1) g COD/g COD (the stoichiometry divides by the yield"},
    {{{"Y_AUT = 0.24", "Y_AUT = -0.24"}},
     "Y_AUT",
     9,
     "'Y_AUT' = -0.24: must be in (0, 4.57) g COD/g N (the stoichiometry divides"},
    {{{"\"AnoxicTank.Vol\" = 40", "\"AnoxicTank.Vol\" = -40"}},
     "AnoxicTank.Vol",
     20,
     "'AnoxicTank.Vol' = -40: must be > 0 m3 (a tank's concentrations divide by its volume)"},
    {{{"V = 80", "V = 0"}},
     "V = 0",
     5,
     "'AeratedTank.V' = 0: must be > 0 m3 (a tank's concentrations divide by its volume)"},
    {{{"V = 80", "V = 76"}},
     "V = 76",
     5,
     "'AeratedTank.V' = 76 is at or below 'V_Min_Aerated' = 76"},
    {{{"S_NO = 5 ", "S_NO = -5 "}},
     "S_NO = -5",
     8,
     "'AeratedTank.S_NO' = -5: must be >= 0 g/m3 (a concentration cannot be negative)"},
    {{{"\"Municipality_1.Inflow(S_NH)\" = 16", "\"Municipality_1.Inflow(S_NH)\" = -16"}},
     "Municipality_1.Inflow(S_NH)",
     33,
     "'Municipality_1.Inflow(S_NH)' = -16: must be >= 0 g/m3 (a concentration cannot be negative)"},
    {{{"Q = 675", "Q = -675"}},
     "Q = -675",
     5,
     "'AnoxicRecycleLag.Q' = -675: must be >= 0 m3/d (a flow cannot be negative"},

    // Slots that are not the user's to set.
    {{{"mu_H = 6", "mu_H = 6\n\"AeratedTank.Kinetics.mu_H\" = 7"}},
     "AeratedTank.Kinetics",
     1,
     "'AeratedTank.Kinetics.mu_H' is copied from the plant-level parameter 'mu_H' when the run "
     "starts; set 'mu_H' instead"},
    {{{"mu_H = 6", "mu_H = 6\n\"AeratedTank.V_Min\" = 70"}},
     "AeratedTank.V_Min",
     1,
     "'AeratedTank.V_Min' is copied from the plant-level parameter 'V_Min_Aerated' when the run "
     "starts; set 'V_Min_Aerated' instead"},
    {{{"mu_H = 6", "mu_H = 6\n\"AnoxicTank.Stoich(3,S_O)\" = 1"}},
     "Stoich",
     1,
     "'AnoxicTank.Stoich(3,S_O)' is computed when the run starts from the plant-level yields"},
    {{{"mu_H = 6", "mu_H = 6\n\"AeratedTank.SpecificVolume(H2O)\" = 1e-6"}},
     "SpecificVolume(H2O)",
     1,
     "'AeratedTank.SpecificVolume(H2O)' is fixed by the plant when the run starts"},
    {{{"mu_H = 6", "mu_H = 6\n\"Permeate_1.Param(0)\" = 1"}},
     "Param(0)",
     1,
     "'Permeate_1.Param(0)' is read by nothing in the plant; remove it"},
    {{{"[inputs]", "[inputs]\n\"AeratedTank.PassFraction\" = 0"}},
     "\"AeratedTank.PassFraction\" = 0\n#",
     1,
     "'AeratedTank.PassFraction' is a parameter; set it under [parameters], not [inputs]"},
    {{{"[inputs]", "[inputs]\n\"AeratedTank.V\" = 80"}},
     "\"AeratedTank.V\"",
     1,
     "'AeratedTank.V' is computed by the plant; it cannot be set"},
    {{{"mu_H = 6", "mu_H = 6\n\"Municipality_1.Inflow(H2O)\" = 450"}},
     "\"Municipality_1.Inflow(H2O)\" = 450",
     1,
     "'Municipality_1.Inflow(H2O)' is a kernel input; set it under [inputs], not [parameters]"},
    {{{"mu_H = 6", "mu_H = 6\nAnaerobicTank.Vol = 41"}},
     "\"AnaerobicTank.Vol\"",
     23,
     "'AnaerobicTank.Vol' is set twice (first at plant.toml:"},
    {{{"# V = 40 m3: always the tank's Vol", "V = 50"}},
     "V = 50",
     5,
     "'AnaerobicTank.V' = 50 differs from 'AnaerobicTank.Vol' = 40"},
    {{{"like = \"AnoxicTank\"", "like = \"AnoxicTank\"\nS_I = 1"}},
     "like = \"AnoxicTank\"",
     8,
     "[initial.AnoxicRecycleLag] gives both 'like' and concentrations; give one of them"},
    {{{"X_MeP = 0 ", "X_MeP = 0\nH2O = 1e6 "}},
     "H2O = 1e6",
     1,
     "'AnaerobicTank.H2O': the water follows from V"},

    // Settings.
    {{{"linear_solver = \"klu\"", "linear_solver = \"lu\""}},
     "linear_solver",
     17,
     "'solver.linear_solver' must be \"dense\" or \"klu\", not \"lu\""},
    {{{"concentration_floor = 1e-4", "concentration_floor = 0"}},
     "concentration_floor = 0",
     23,
     "'solver.concentration_floor' = 0: must be > 0 g/m3"},
    {{{"# [solver.concentration_floors] sets it", "concentration_floors = { S_ALKX = 1e-5 }\n#"}},
     "concentration_floors = {",
     26,
     "unknown component 'S_ALKX' in 'solver.concentration_floors' (did you mean 'S_ALK'?)"},
    {{{"# [solver.concentration_floors] sets it", "concentration_floors = { S_NH = -1 }\n#"}},
     "concentration_floors = {",
     33,
     "'solver.concentration_floors.S_NH' = -1: must be > 0 g/m3"},
    {{{"interval = 0.041666666666666664", "interval = 0"}},
     "interval",
     12,
     "'output.interval' = 0: must be > 0 d"},
    {{{"start_from_steady_state = true", "start_from_steady_state = 1"}},
     "start_from_steady_state",
     27,
     "'dynamic.start_from_steady_state' must be true or false, not an integer"},
    {{{"\"totalSRT\",", "\"totalSRT\",\n  \"totalSRT\","}},
     "  \"totalSRT\",\n  \"AnaerobicTank_HRTactual",
     3,
     "output variable 'totalSRT' is listed twice"},

    // The series: its file and its rows as the plant will see them.
    {{{"file = \"dry-weather-14d.csv\"", "file = \"wet-weather.csv\""}},
     "wet-weather",
     8,
     "no such file"},
    {{},
     "",
     0,
     "dry-weather-14d.csv:3: bad row: at time 1, the membrane flux weights 'AeratedTank.w1' + "
     "'AeratedTank.w2' + 'AeratedTank.w3' + 'AeratedTank.w4' sum to 0",
     "time [d],AeratedTank.w1 [-],AeratedTank.w2 [-]\n0,9,1\n1,0,0\n"},
    {{},
     "",
     0,
     "dry-weather-14d.csv:2:3: bad row: 'abc' in column 'AeratedTank.J1' is not a number",
     "time [d],AeratedTank.J1\n0,abc\n"},
};

// Failures here are non-fatal, so one wrong row does not hide the rows after it.
TEST(DescriptionErrors, EachFailureModeNamesItsPlace) {
  for (const BadDescription& c : kBadDescriptions) {
    const std::string text = testing::Edited(DefaultDescriptionText(), c.edits);
    // Worked out before parsing, so that the failure message for an accepted description can show
    // it too.
    const std::string expected = Expected(text, c);
    try {
      // The file reader inside Parse knows one series name and throws "no such file" for others.
      // The row with "wet-weather.csv" therefore also checks that the parser adds the position of
      // the `file` value to an error raised by the reader.
      Parse(text, c.series);
      // Reached only when nothing was thrown. Without it a bad description that parses would pass
      // unnoticed.
      ADD_FAILURE() << "accepted; expected: " << expected;
    } catch (const DescriptionError& e) {
      // A substring search, since the message may hold other problems or further text around the
      // expected one.
      EXPECT_NE(std::string(e.what()).find(expected), std::string::npos)
          << "expected: " << expected << "\ngot:\n"
          << e.what();
    }
  }
}

// All problems come at once, so a user fixes them in one round.
TEST(DescriptionErrors, EveryProblemIsReported) {
  // Three different kinds of fault in separate places: a value that is not finite, a yield outside
  // its range and a negative initial volume. A reader that stopped at the first fault, or after
  // the first kind of check, would miss at least one name.
  const std::string text = EditedDefault(
      {{"mu_H = 6", "mu_H = -inf"}, {"Y_H = 0.625", "Y_H = 0"}, {"V = 80", "V = -1"}});
  try {
    Parse(text);
    FAIL() << "accepted";
  } catch (const DescriptionError& e) {
    const std::string message = e.what();
    // The quotes are part of the search, so a longer name such as 'AeratedTank.Kinetics.mu_H'
    // cannot stand in for this one. The order of the three problems is left open.
    EXPECT_NE(message.find("'mu_H'"), std::string::npos) << message;
    EXPECT_NE(message.find("'Y_H'"), std::string::npos) << message;
    EXPECT_NE(message.find("'AeratedTank.V'"), std::string::npos) << message;
  }
}

// What a message shows of the user's own text: printable characters,
// UTF-8 among them, as they are; every other byte as \xNN; at most
// kEchoLength bytes of it.
TEST(DescriptionErrors, EchoedTextIsEscapedAndCut) {
  struct Case {
    std::string text;
    // The exact result, compared as a whole and not as a fragment.
    std::string shown;
  };
  // The degree sign is split from its "C" because C is a hex digit and would otherwise join the
  // escape before it. Bytes C2 85 are well-formed UTF-8 but encode a control character, so they
  // are escaped like the malformed sequences. In the last case the count in brackets is the length
  // before the cut, 100, not the number of bytes shown.
  const Case cases[] = {
      {"AeratedTank.J1 [m3/(m2 d)]", "AeratedTank.J1 [m3/(m2 d)]"},
      {"20 \xC2\xB0"
       "C",
       "20 \xC2\xB0"
       "C"},                                      // degree sign
      {"a\tb\r\x1b[2J", "a\\x09b\\x0d\\x1b[2J"},  // controls
      {"\x7f\xc2\x85", "\\x7f\\xc2\\x85"},        // DEL, a C1 control
      {"\xC0\xAF", "\\xc0\\xaf"},                 // overlong '/'
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},        // a surrogate
      {"\xE2\x82", "\\xe2\\x82"},                 // cut short
      {std::string(100, 'x'), std::string(detail::kEchoLength, 'x') + "... (100 bytes)"},
  };
  // Calls Echo directly, without a description around it, so bytes that a TOML parser might reject
  // first can be tested as well.
  for (const Case& c : cases) EXPECT_EQ(detail::Echo(c.text), c.shown) << c.text;
}

// Goes through ReadDescription, which opens the real file system, where the other tests parse text
// held in memory. The failure must still arrive as a DescriptionError, the type that bad contents
// raise, so a caller can handle both in one place.
TEST(DescriptionErrors, MissingFileNamesIt) {
  try {
    ReadDescription("/nonexistent/plant.toml");
    FAIL() << "accepted";
  } catch (const DescriptionError& e) {
    // Asks for the path alone: with no text read, there is no line or column to name.
    EXPECT_NE(std::string(e.what()).find("/nonexistent/plant.toml"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace nerola::host
