// The host program's command line:
//   nerola run [DESCRIPTION] [--experiment steady|dynamic|both] [--days N]
//              [--out DIR] [--lib-dir DIR]
//   nerola check DESCRIPTION [--show-effective]   validate only (or print it whole)
//   nerola example [--changes-only]               print the default description
//   nerola describe [PATTERN]     list the symbol table
//   nerola describe --controllers DESCRIPTION   what its controllers read and write
//   nerola report DIR             rebuild DIR/report.html from a run's files
//   nerola study STUDY [--workers N] [--out DIR] [--resume]   many runs
//   nerola fit FIT [--workers N] [--out DIR] [--jacobian SOURCE]   estimate parameters
// Exit status: 0 done, 1 the run failed or stopped early, 2 the description
// (or the command line) is wrong, in which case nothing is written.
#include <CLI/CLI.hpp>
#include <iostream>

#include "host/app/commands.h"
#include "host/description/description.h"

// Works in three stages: declare the subcommands with each option bound by reference to a local
// variable, parse once, which fills those variables, then call the command that was named. The
// bound variables must therefore be declared before their options and live past the parse. Once a
// command is called, its return value is the exit status.
int main(int argc, char** argv) {
  using namespace nerola::host;
  CLI::App app{"Simulates the membrane plant with nutrient removal from a description file."};
  // Exactly one subcommand must be given; a bare `nerola` is a parse error. The dispatch at the
  // end relies on this.
  app.require_subcommand(1);

  RunOptions run_options;
  CLI::App* run =
      app.add_subcommand("run", "Run the experiments (default plant without DESCRIPTION)");
  run->add_option("description", run_options.description, "Plant description (TOML)");
  // The check applies only to a value that was typed. Without the option the default "both" from
  // RunOptions stands.
  run->add_option("--experiment", run_options.experiment, "steady, dynamic or both")
      ->check(CLI::IsMember({"steady", "dynamic", "both"}));
  // Read as the description reads its numbers, with its messages.
  std::string days_text;
  CLI::Option* days =
      run->add_option("--days", days_text, "Days of the Dynamic run (of the steady limit alone)");
  run->add_option("--out", run_options.out_dir, "Output folder");
  run->add_option("--lib-dir", run_options.lib_dir, "Folder of the plant and plug-in libraries");
  run->add_flag("--quiet", run_options.quiet, "No notes on standard error, no table");
  run->add_flag("--stats", run_options.stats, "Print the integrator's statistics");

  std::string check_file;
  CLI::App* check = app.add_subcommand("check", "Validate a description without running it");
  // Being required, a missing file name already fails in the parse, so the command is not called
  // with an empty path.
  check->add_option("description", check_file, "Plant description (TOML)")->required();
  bool show_effective = false;
  check->add_flag("--show-effective", show_effective,
                  "Print the whole description, its bases resolved, each value with its place");

  CLI::App* example = app.add_subcommand("example", "Print the default description");
  bool changes_only = false;
  example->add_flag("--changes-only", changes_only,
                    "Print a description on the default plant, to add only what differs");

  std::string pattern;
  CLI::App* describe = app.add_subcommand("describe", "List the plant's symbol table");
  // Without a pattern the text stays empty and is passed on that way.
  describe->add_option("pattern", pattern, "Only names containing this text");
  std::string controllers_of;
  describe->add_option("--controllers", controllers_of,
                       "List what the controllers of this description read and write");

  std::string report_dir;
  CLI::App* report = app.add_subcommand("report", "Rebuild the HTML report of an earlier run");
  report->add_option("dir", report_dir, "Output folder of the run")->required();

  StudyCommandOptions study_options;
  CLI::App* study = app.add_subcommand("study", "Run a study: many runs of one description");
  study->add_option("study", study_options.study, "Study file (TOML)")->required();
  // The check refuses 0 and negative counts when typed, yet the field's default of 0 still gets
  // through when the option is absent, and that 0 is what stands for one worker per core.
  study->add_option("--workers", study_options.workers, "Worker processes (default: one per core)")
      ->check(CLI::PositiveNumber);
  study->add_option("--out", study_options.out_dir, "Output folder");
  study->add_option("--lib-dir", study_options.lib_dir,
                    "Folder of the plant and plug-in libraries");
  study->add_flag("--resume", study_options.resume, "Continue from the output folder's study.csv");
  study->add_flag("--quiet", study_options.quiet, "No progress bar, no closing line");

  InfluentOptions influent_options;
  CLI::App* influent = app.add_subcommand(
      "influent",
      "Write an influent series: dry weather with a scenario's rain, storms and temperature");
  influent->add_option("scenario", influent_options.scenario, "Scenario file (TOML)")->required();
  influent->add_option("--out", influent_options.out,
                       "Series file (CSV); default: standard output");
  influent->add_option("--description-out", influent_options.description_out,
                       "Also write the description that runs the series");

  CompareOptions compare_options;
  CLI::App* compare = app.add_subcommand("compare", "Compare runs side by side (table and page)");
  // Takes two or more folders: the -1 leaves the upper end open. One folder alone is a parse
  // error, since there would be nothing to compare it with.
  compare->add_option("dirs", compare_options.dirs, "Output folders of the runs")
      ->required()
      ->expected(2, -1);
  compare->add_option("--out", compare_options.out, "The page (HTML)");

  FitCommandOptions fit_options;
  CLI::App* fit = app.add_subcommand("fit", "Estimate parameters from measured series");
  fit->add_option("fit", fit_options.fit, "Fit file (TOML)")->required();
  fit->add_option("--workers", fit_options.workers, "Worker processes (default: one per core)")
      ->check(CLI::PositiveNumber);
  fit->add_option("--out", fit_options.out_dir, "Output folder");
  fit->add_option("--lib-dir", fit_options.lib_dir, "Folder of the plant and plug-in libraries");
  fit->add_flag("--quiet", fit_options.quiet, "No progress, no table");
  // The target is an optional, so leaving the option out keeps it empty and the fit file's own
  // choice holds. A default string here would override the file each time.
  fit->add_option("--jacobian", fit_options.jacobian,
                  "Where the Jacobian comes from, instead of the fit file's 'jacobian'")
      ->check(CLI::IsMember({"differences", "sensitivities"}));
  // Also an optional, because presence selects the mode: `--synthesize 0` is a valid seed that
  // writes measurements, while no option at all means a fit.
  fit->add_option("--synthesize", fit_options.synthesize,
                  "Write the measurement files simulated at the parameters' synthetic values, "
                  "with noise from this seed, instead of fitting");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A request for help also arrives as a ParseError. exit() prints the help or the error message
    // and returns the library's code, which is 0 for help. Its other codes are folded into status
    // 2, so a mistyped option ends with the same status as a bad description.
    const int code = app.exit(e);
    return code == 0 ? 0 : kExitDescriptionError;
  }

  // A subcommand converts to true once the parse has met it, so at most one of these branches is
  // taken.
  if (*run) {
    // The count tells an absent option from a typed one. When absent, the empty text is not parsed
    // and days keeps its 0, which leaves the length to the description. A bad length returns here,
    // before CommandRun is called.
    if (days->count() > 0) {
      try {
        run_options.days = ParseRunLength(days_text, "--days");
      } catch (const DescriptionError& e) {
        std::cerr << "nerola: " << e.what() << '\n';
        return kExitDescriptionError;
      }
    }
    return CommandRun(run_options, std::cout, std::cerr);
  }
  if (*check) return CommandCheck(check_file, show_effective, std::cout, std::cerr);
  if (*example) return CommandExample(changes_only, std::cout);
  // This test must come before the plain describe below, which would otherwise take the call and
  // ignore the controllers' description. When both a pattern and --controllers are given, the
  // pattern is not used.
  if (*describe && !controllers_of.empty()) {
    return CommandDescribeControl(controllers_of, std::cout, std::cerr);
  }
  if (*describe) return CommandDescribe(pattern, std::cout);
  if (*report) return CommandReport(report_dir, std::cout, std::cerr);
  if (*study) return CommandStudy(study_options, std::cout, std::cerr);
  if (*compare) return CommandCompare(compare_options, std::cout, std::cerr);
  if (*influent) return CommandInfluent(influent_options, std::cout, std::cerr);

  if (*fit) return CommandFit(fit_options, std::cout, std::cerr);
  // Not reached while each subcommand declared above has its branch. A new subcommand without one
  // would end here with status 2 instead of falling off the end of main, which would report
  // success.
  return kExitDescriptionError;
}
