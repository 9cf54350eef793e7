// The compiled module of the Python package `nerola` (imported as nerola._core):
// plants as descriptions with values set from Python, runs through the
// host's own run, and the symbol table. The Python package around it turns
// the results into data frames.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host/description/editable_description.h"
#include "host/loading/dynamic_library.h"
#include "host/python/plant_run.h"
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

RunResult Run(const EditableDescription& plant, const std::string& experiment, double days,
              const std::optional<double>& interval,
              const std::optional<std::vector<std::string>>& variables, bool progress,
              const std::string& lib_dir) {
  const Description description = plant.WithOutput(interval, variables);
  RunRequest request;
  request.experiment = experiment;
  request.days = days;
  request.progress = progress;
  request.lib_dir = lib_dir;
  const std::string name = plant.name();
  const std::string data_folder = plant.DataFolder();
  // Other Python threads go on while the plant integrates; nothing below
  // touches a Python object.
  const py::gil_scoped_release released;
  return RunPlant(description, name, data_folder, request);
}

// Runs a study file as `nerola study` does; returns its exit status and what
// it wrote on standard error. The interpreter's other threads go on while
// the study runs; its worker processes are forked from this one with the
// GIL released and never touch the interpreter (they end with _exit).
py::tuple Study(const std::string& study_file, int workers, const std::string& out_dir,
                const std::string& lib_dir, bool progress) {
  StudyCommandOptions options;
  options.study = study_file;
  options.workers = workers;
  options.out_dir = out_dir;
  options.lib_dir = lib_dir;
  StudyOutcome outcome;
  {
    const py::gil_scoped_release released;
    outcome = RunStudyFile(options, progress);
  }
  return py::make_tuple(outcome.status, outcome.messages);
}

// Runs a fit file as `nerola fit` does; returns its exit status and what it
// wrote on standard error (the progress too, when asked for). Its worker
// processes are forked as a study's are.
py::tuple Fit(const std::string& fit_file, int workers, const std::string& out_dir,
              const std::string& lib_dir, bool progress) {
  FitCommandOptions options;
  options.fit = fit_file;
  options.workers = workers;
  options.out_dir = out_dir;
  options.lib_dir = lib_dir;
  StudyOutcome outcome;
  {
    const py::gil_scoped_release released;
    outcome = RunFitFile(options, progress);
  }
  return py::make_tuple(outcome.status, outcome.messages);
}

// The symbol table as rows: name, array, index, unit of measure, what fills
// the slot, the plant unit it belongs to. The table carries no valid ranges
// yet; the Python side gives the range columns, empty until it does.
py::list SymbolRows() {
  py::list rows;
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  for (const symbols::Symbol& s : symbols::All()) {
    // The valid range of what a user gives; NaN for the slots the plant
    // computes. A side without a bound is infinite.
    const double low = s.rule != nullptr ? s.rule->range.low : kNone;
    const double high = s.rule != nullptr ? s.rule->range.high : kNone;
    const std::string text = s.rule != nullptr ? symbols::RangeText(s.rule->range) : "";
    rows.append(py::make_tuple(
        s.name, std::string(symbols::ArrayName(s.array)), s.index, std::string(s.unit_of_measure),
        std::string(symbols::FillerName(s.filler)), std::string(s.unit), low, high, text));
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
      .def("run", &nerola::host::python::Run)
      .def("write_to",
           [](const EditableDescription& plant, const std::string& file) { plant.WriteTo(file); });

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
  m.def("study", &nerola::host::python::Study);
  m.def("fit", &nerola::host::python::Fit);
}
