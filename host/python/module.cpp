// The compiled module of the Python package `nerola` (imported as nerola._core):
// plants as descriptions with values set from Python, runs through the
// host's own run, and the symbol table. The Python package around it turns
// the results into data frames.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host/common/stop_request.h"
#include "host/description/editable_description.h"
#include "host/loading/dynamic_library.h"
#include "host/outputs/compare.h"
#include "host/python/plant_run.h"
#include "plant/design_names.h"
#include "plant/symbols.h"

namespace py = pybind11;

namespace nerola::host::python {
namespace {

// Raises the exception class `type` of the package's nerola._errors.
void Raise(const char* type, const char* message) {
  const py::object error_class = py::module_::import("nerola._errors").attr(type);
  PyErr_SetString(error_class.ptr(), message);
}

void TranslateErrors(std::exception_ptr thrown) {
  try {
    if (thrown) std::rethrow_exception(thrown);
  } catch (const NameProblem& e) {
    Raise("PlantKeyError", e.what());
  } catch (const ValueProblem& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const DescriptionError& e) {
    Raise("DescriptionError", e.what());
  } catch (const LoadError& e) {
    Raise("LoadError", e.what());
  }
}

py::dict TableDict(const Table& table) {
  const auto rows = static_cast<py::ssize_t>(table.times.size());
  const auto columns = static_cast<py::ssize_t>(table.names.size());
  py::array_t<double> times(rows);
  std::copy(table.times.begin(), table.times.end(), times.mutable_data());
  py::array_t<double> values({rows, columns});
  std::copy(table.values.begin(), table.values.end(), values.mutable_data());
  py::dict d;
  d["names"] = table.names;
  d["units"] = table.units;
  d["times"] = times;
  d["values"] = values;
  return d;
}

// Python's own signal handlers run only when the interpreter runs: while a
// plant integrates with the GIL released, Ctrl-C would wait for the end of
// the run. This observer looks in on the interpreter every few tenths of a
// second of the run; a handler that raises (KeyboardInterrupt) stops the run
// as the command line's Ctrl-C does, and the exception is raised when the
// run returns.
class SignalPoll : public RunObserver {
 public:
  void OnAcceptedStep(const PlantSnapshot& /*snapshot*/) override {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return;
    next_ = now + kEvery;
    const py::gil_scoped_acquire interpreter;
    if (PyErr_CheckSignals() != 0) {
      raised_.emplace();  // takes the exception the handler raised
      RequestStop(SIGINT);
    }
  }
  // After the run, with the GIL held.
  void RaiseIfStopped() {
    if (!raised_) return;
    ClearStopRequest();
    py::error_already_set raised = std::move(*raised_);
    raised_.reset();
    throw raised;
  }

 private:
  static constexpr std::chrono::milliseconds kEvery{100};
  std::chrono::steady_clock::time_point next_{};
  std::optional<py::error_already_set> raised_;
};

RunResult Run(const EditableDescription& plant, const std::string& experiment,
              const std::optional<double>& days, const std::optional<double>& interval,
              const std::optional<std::vector<std::string>>& variables, bool progress,
              const std::string& lib_dir) {
  const Description description = plant.WithOutput(interval, variables);
  RunRequest request;
  request.experiment = experiment;
  // As the command line's --days, with its words.
  request.days = days ? CheckRunLength(*days, "days") : 0;
  request.progress = progress;
  request.lib_dir = lib_dir;
  const std::string name = plant.name();
  const std::string data_folder = plant.DataFolder();
  SignalPoll signals;
  request.observers = {&signals};
  // A stop asked of an earlier run or study is not this run's.
  ClearStopRequest();
  RunResult result;
  {
    // Other Python threads go on while the plant integrates; nothing below
    // touches a Python object but the signal poll, which takes the GIL.
    const py::gil_scoped_release released;
    result = RunPlant(description, name, data_folder, request);
  }
  signals.RaiseIfStopped();
  return result;
}

// The series of the Dynamic inputs: names, units, times and the values row
// by row; None without a series.
py::object SeriesDict(const EditableDescription& plant) {
  const std::optional<TimeSeries>& series = plant.description().series;
  if (!series) return py::none();
  const auto rows = static_cast<py::ssize_t>(series->times.size());
  const auto columns = static_cast<py::ssize_t>(series->columns.size());
  std::vector<std::string> names, units;
  for (const symbols::Symbol* s : series->columns) {
    names.push_back(s->name);
    units.emplace_back(s->unit_of_measure);
  }
  py::array_t<double> times(rows);
  std::copy(series->times.begin(), series->times.end(), times.mutable_data());
  py::array_t<double> values({rows, columns});
  auto cells = values.mutable_unchecked<2>();
  for (py::ssize_t c = 0; c < columns; ++c) {
    for (py::ssize_t r = 0; r < rows; ++r) cells(r, c) = series->values[c][r];
  }
  py::dict d;
  d["file"] = series->file;
  d["names"] = names;
  d["units"] = units;
  d["times"] = times;
  d["values"] = values;
  return d;
}

// What a symbol is, in words: the reason of its valid range for a value a
// user gives, else who fills it.
std::string SymbolDescription(const symbols::Symbol& s) {
  if (s.rule != nullptr && s.rule->why != nullptr) return s.rule->why;
  switch (s.filler) {
    case layout::Filler::Computed:
      return "computed by the plant";
    case layout::Filler::Derived:
      return "derived by the plant when the run starts";
    case layout::Filler::Unread:
      return "read by nothing";
    default:
      return "";
  }
}

// The symbol table as rows: name, array, index, unit of measure, what fills
// the slot, the plant unit it belongs to, its valid range, what it is; then
// the design names (array "design", index -1, the members they set in the
// description column).
py::list SymbolRows() {
  py::list rows;
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  for (const symbols::Symbol& s : symbols::All()) {
    // The valid range of what a user gives; NaN for the slots the plant
    // computes. A side without a bound is infinite.
    const double low = s.rule != nullptr ? s.rule->range.low : kNone;
    const double high = s.rule != nullptr ? s.rule->range.high : kNone;
    const std::string text = s.rule != nullptr ? symbols::RangeText(s.rule->range) : "";
    rows.append(py::make_tuple(s.name, std::string(symbols::ArrayName(s.array)), s.index,
                               std::string(s.unit_of_measure),
                               std::string(symbols::FillerName(s.filler)), std::string(s.unit), low,
                               high, text, SymbolDescription(s)));
  }
  for (const symbols::DesignName& d : symbols::DesignNames()) {
    // The range is the members' own (they share one).
    const symbols::Symbol* first = symbols::Find(d.members.front());
    const layout::Rule* rule = first != nullptr ? first->rule : nullptr;
    std::string members;
    for (std::string_view m : d.members) members += (members.empty() ? "" : ", ") + std::string(m);
    rows.append(py::make_tuple(std::string(d.name), "design", -1, std::string(d.unit_of_measure),
                               "design name", "", rule != nullptr ? rule->range.low : kNone,
                               rule != nullptr ? rule->range.high : kNone,
                               rule != nullptr ? symbols::RangeText(rule->range) : "",
                               std::string(d.meaning) + " (sets " + members + ")"));
  }
  return rows;
}

}  // namespace
}  // namespace nerola::host::python

PYBIND11_MODULE(_core, m) {
  using nerola::host::EditableDescription;
  using nerola::host::python::RunResult;
  py::register_exception_translator(&nerola::host::python::TranslateErrors);

  py::class_<EditableDescription>(m, "Plant")
      .def_static("default", &EditableDescription::Default)
      .def_static("from_file",
                  [](const std::string& path) { return EditableDescription::FromFile(path); })
      .def_static(
          "from_string",
          [](const std::string& text, const std::string& name, const std::string& base_dir) {
            return EditableDescription::FromText(text, name, base_dir);
          })
      .def("copy", [](const EditableDescription& plant) { return EditableDescription(plant); })
      .def_property_readonly("name", &EditableDescription::name)
      .def("get", &EditableDescription::Get)
      .def("set", &EditableDescription::Set)
      .def("set_series", &EditableDescription::SetSeries)
      .def("names", &EditableDescription::Names)
      .def("has", &EditableDescription::Has)
      .def("series", &nerola::host::python::SeriesDict)
      .def("run", &nerola::host::python::Run)
      .def("write_to",
           [](const EditableDescription& plant, const std::string& file) { plant.WriteTo(file); });

  using nerola::host::python::Simulation;
  py::class_<Simulation>(m, "Simulation")
      .def(py::init([](const EditableDescription& plant, bool from_steady,
                       const std::optional<double>& interval,
                       const std::optional<std::vector<std::string>>& variables,
                       const std::string& lib_dir) {
        const nerola::host::Description description = plant.WithOutput(interval, variables);
        const std::string folder = plant.DataFolder();
        const py::gil_scoped_release released;
        return std::make_unique<Simulation>(description, folder, from_steady, lib_dir);
      }))
      .def_property_readonly("time", &Simulation::time)
      .def_property_readonly("start", &Simulation::start)
      .def("run_until", &Simulation::RunUntil, py::call_guard<py::gil_scoped_release>())
      .def("read", &Simulation::Read)
      .def("hold", &Simulation::Hold)
      .def("rows", [](const Simulation& sim) {
        const nerola::host::SteppedRows& rows = sim.rows();
        nerola::host::python::Table table{rows.names, rows.units, rows.times, rows.values};
        return nerola::host::python::TableDict(table);
      });

  py::class_<RunResult>(m, "Result")
      .def_readonly("complete", &RunResult::complete)
      .def_readonly("message", &RunResult::message)
      .def_property_readonly("summary_json",
                             [](const RunResult& result) { return result.summary.dump(); })
      .def("tables",
           [](const RunResult& result) {
             py::dict tables;
             for (const auto& [key, table] : result.tables) {
               tables[py::str(key)] = nerola::host::python::TableDict(table);
             }
             return tables;
           })
      .def(
          "write",
          [](const RunResult& result, const std::string& dir) { return result.Write(dir); },
          py::call_guard<py::gil_scoped_release>());

  m.def("symbols", &nerola::host::python::SymbolRows);
  // For the tests: a session keeps its records, however many runs it makes.
  m.def("_records_created", &nerola::host::python::RecordsCreated);
  // The table of `nerola compare` from labelled summaries (JSON texts), as
  // JSON text.
  m.def("compare",
        [](const std::vector<std::string>& labels, const std::vector<std::string>& summaries) {
          std::vector<nlohmann::json> parsed;
          for (const std::string& s : summaries) parsed.push_back(nlohmann::json::parse(s));
          return nerola::host::CompareJson(nerola::host::CompareSummaries(labels, parsed)).dump();
        });
}
