// The report's reading of a run's files and the assembly of the page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "host/outputs/report.h"
#include "tests/host/outputs/report_test_files.h"

namespace nerola::host {
namespace {

namespace fs = std::filesystem;

TEST(ReadResultsCsv, ColumnsWithNamesAndUnits) {
  TempDir dir;
  const fs::path file =
      dir.Write("dynamic.csv",
                "time [d],Permeate_1.COD [g COD/m3],\"A.Stoich(3,S_O)\",totalSRT []\n"
                "0,30.5,1,nan\n"
                "\n"
                "0.5, 31 ,\"2\",21.25\r\n");
  const nlohmann::json csv = ReadResultsCsv(file);
  EXPECT_EQ(csv["names"],
            nlohmann::json({"time", "Permeate_1.COD", "A.Stoich(3,S_O)", "totalSRT"}));
  EXPECT_EQ(csv["units"], nlohmann::json({"d", "g COD/m3", "", ""}));
  EXPECT_EQ(csv["columns"][0], nlohmann::json({0.0, 0.5}));
  EXPECT_EQ(csv["columns"][1], nlohmann::json({30.5, 31.0}));
  // Non-finite values become gaps.
  EXPECT_TRUE(csv["columns"][3][0].is_null());
  EXPECT_EQ(csv["columns"][3][1], 21.25);
}

// Numbers that another tool may have written, valid C but not JSON, reach the
// page as the values they denote.
TEST(ReadResultsCsv, NumbersThatJsonWouldRejectAreRewritten) {
  TempDir dir;
  const fs::path file = dir.Write("steady.csv",
                                  "time [d],a [-],b [-],c [-],d [-],e [-],f [-]\n"
                                  "+5,.5,1.,0x10,-0,1e+20,-inf\n");
  const nlohmann::json csv = ReadResultsCsv(file);
  const double expected[] = {5, 0.5, 1, 16, -0.0, 1e20};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(csv["columns"][k][0], expected[k]) << "column " << k;
  EXPECT_TRUE(csv["columns"][6][0].is_null());
}

TEST(ReadResultsCsv, BadFilesNameFileAndLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "dynamic.csv:0: no header"},
      {"time [d],x [m]\n0,1\n2\n", "dynamic.csv:3: 1 cells, the header has 2"},
      {"time [d],x [m]\n0,1,2\n", "dynamic.csv:2: 3 cells, the header has 2"},
      {"time [d],x [m]\n0,\"1\",2\n", "dynamic.csv:2: 3 cells, the header has 2"},
      {"time [d],x [m]\n0,abc\n", "dynamic.csv:2: column 2 is not a number: \"abc\""},
      {"time [d],x [m]\n0,1.5x\n", "dynamic.csv:2: column 2 is not a number"},
      {"time [d],x [m]\n0,\n", "dynamic.csv:2: column 2 is not a number"},
      {"time [d],\"x [m]\n", "dynamic.csv:1: unterminated quote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    const fs::path file = dir.Write("dynamic.csv", c.text);
    try {
      ReadResultsCsv(file);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Whatever summary.json holds, the report gets an object of bounded depth
// with finite numbers, or an error naming the file; no page is written then.
TEST(WriteReport, SummariesThatAreNoSummaryNameTheFile) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {deep, "summary.json: nested more than 64 deep"},
      {"{\"complete\": 1e400}", "summary.json: number overflow parsing '1e400'"},
      {"[]", "summary.json: a JSON array, not a run's summary"},
      {"3", "summary.json: a JSON number, not a run's summary"},
      {"", "summary.json: parse error at line 1, column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 32));
    TempDir dir;
    dir.Write("dynamic.csv", "time [d],AeratedTank.V [m3]\n0,80\n");
    dir.Write("summary.json", c.text);
    try {
      WriteReport(dir.path());
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("json.exception"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(dir.path() / "report.html"));
  }
}

// A number beyond a double's range in a table is a gap, as inf is.
TEST(ReadResultsCsv, NumbersBeyondADoubleAreGaps) {
  TempDir dir;
  const nlohmann::json csv =
      ReadResultsCsv(dir.Write("steady.csv", "time [d],a [-],b [-]\n0,1e400,1e-400\n"));
  EXPECT_TRUE(csv["columns"][1][0].is_null());
  EXPECT_EQ(csv["columns"][2][0], 0.0);
}

TEST(RenderReport, DataCannotCloseItsScriptElement) {
  nlohmann::json data;
  data["summary"] = {{"description", "</script><script>alert(1)</script>"}};
  const std::string page = RenderReport(data);
  EXPECT_EQ(page.find("</script><script>alert"), std::string::npos);
  EXPECT_NE(page.find("<\\/script><script>alert(1)<\\/script>"), std::string::npos);
  EXPECT_EQ(page.find("@@NEROLA_"), std::string::npos);
}

TEST(WriteReport, SelfContainedPageFromTheFixture) {
  TempDir dir;
  for (const char* name : {"summary.json", "dynamic.csv", "steady.csv"}) {
    fs::copy_file(fs::path(NEROLA_REPORT_FIXTURE) / name, dir.path() / name);
  }
  WriteReport(dir.path());
  const std::string page = ReadFile(dir.path() / "report.html");
  EXPECT_FALSE(fs::exists(dir.path() / "report.html.partial"));
  // Offline: nothing is loaded from elsewhere. The only elements that could
  // load something are the page's scripts, and they are all inline.
  for (const char* tag : {"<link", "<img", "<iframe", "@import", " src="}) {
    EXPECT_EQ(page.find(tag), std::string::npos) << tag;
  }
  // The plot library and the data are inline.
  EXPECT_NE(page.find("uPlot"), std::string::npos);
  EXPECT_NE(page.find("Permeate_1.COD"), std::string::npos);
}

// A summary from before the summary listed the calculated variables still
// gets the MLSS and retention plots: the page is given this catalog's list.
TEST(WriteReport, OlderSummaryGetsTheCatalogsCalculatedVariables) {
  TempDir dir;
  dir.Write("summary.json", "{\"complete\": true, \"experiments\": {}}");
  dir.Write("dynamic.csv", "time [d],MLSS_Aerob [g/m3]\n0,7000\n1,7100\n");
  WriteReport(dir.path());
  const std::string page = ReadFile(dir.path() / "report.html");
  EXPECT_NE(page.find("\"calculated_variables\":[{"), std::string::npos);
  EXPECT_NE(page.find("\"name\":\"MLSS_Aerob\""), std::string::npos);
}

TEST(WriteReport, MissingPartsAndEmptyFolder) {
  TempDir dir;
  // A folder without results is an error and writes nothing.
  EXPECT_THROW(WriteReport(dir.path()), std::runtime_error);
  EXPECT_FALSE(fs::exists(dir.path() / "report.html"));
  // One CSV alone is enough for a page.
  dir.Write("dynamic.csv", "time [d],AeratedTank.V [m3]\n0,80\n1,80\n");
  WriteReport(dir.path());
  EXPECT_TRUE(fs::exists(dir.path() / "report.html"));
  // A broken summary names its file.
  dir.Write("summary.json", "{\"complete\": tru");
  try {
    WriteReport(dir.path());
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("summary.json"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace nerola::host
