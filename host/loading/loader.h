// Loads the model libraries and calculated-variable plug-ins the host runs,
// by explicit path from one library folder, and checks that each is what it
// must be: its identifier from _GetID and the array sizes of the records it
// creates.
#ifndef NEROLA_HOST_LOADER_H
#define NEROLA_HOST_LOADER_H

#include <cstddef>
#include <filesystem>
#include <string>

#include "calcvar/calcvar_instance.h"
#include "frame/model_instance.h"
#include "frame/model_library.h"
#include "host/loading/dynamic_library.h"
#include "host/loading/record_pool.h"

namespace nerola::host {

inline constexpr char kModelIdentifierPrefix[] = "Zephal.NXLE.Model.";
inline constexpr char kCalcVarIdentifierPrefix[] = "Zephal.NXLE.CalcVar.";

// The folder of the running program (`.` when the system does not say).
std::filesystem::path ExecutableDirectory();
// The build's library folder: `lib/` beside the executable's `bin/`.
std::filesystem::path DefaultLibraryDirectory();

// Narrow copy of a null-terminated UTF-16 text (identifiers are ASCII; other
// code units become '?').
std::string NarrowText(const char16_t* text);

class ModelLibraryHandle {
 public:
  // Opens `<dir>/<name>.so`, resolves _SetPath, _GetID and _Create and checks
  // the identifier against "Zephal.NXLE.Model.<name>". Throws LoadError.
  ModelLibraryHandle(const std::filesystem::path& dir, const std::string& name,
                     const frame::ArrayCounts& expected_counts);

  // A fresh record whose counts are checked; throws LoadError naming the file
  // and the first count that differs.
  ModelInstance* Create() const;
  void SetDataFolder(const std::string& folder) const;

  // A record for one run, given back with Return when the run is over: one
  // that an earlier run gave back, in the state Create leaves a record in
  // (every array zeroed, the kernel's fields empty), or a new one from
  // Create when all are in use. The library's own state behind the record is
  // the library's to start afresh, which ComputeInitial does.
  ModelInstance* Acquire() const;
  void Return(ModelInstance* record) const noexcept;
  // Records Acquire has had the library create.
  std::size_t records_created() const { return records_.created(); }

  const std::filesystem::path& path() const { return library_.path(); }
  const std::string& identifier() const { return identifier_; }

 private:
  using SetPathFunction = const char* (*)(const char*);
  using GetIdFunction = const char16_t* (*)();
  using CreateFunction = ModelInstance* (*)();

  DynamicLibrary library_;
  frame::ArrayCounts expected_counts_;
  SetPathFunction set_path_;
  CreateFunction create_;
  std::string identifier_;
  mutable RecordPool<ModelInstance> records_;
};

class CalcVarLibraryHandle {
 public:
  // Opens `<dir>/<file_name>.so`, resolves _GetID and _Create and checks the
  // identifier against `expected_identifier`. Throws LoadError.
  CalcVarLibraryHandle(const std::filesystem::path& dir, const std::string& file_name,
                       const std::string& expected_identifier);

  // The plug-in `<dir>/<file_name>` for the rest of the process: opened and
  // checked as by the constructor on the first call, the same handle after
  // (its records kept for the next run, the file not loaded again). Throws
  // LoadError as the constructor does, and for an identifier other than the
  // one the handle was opened with.
  static const CalcVarLibraryHandle& Shared(const std::filesystem::path& dir,
                                            const std::string& file_name,
                                            const std::string& expected_identifier);
  // Records the plug-ins opened by Shared have created in this process.
  static std::size_t SharedRecordsCreated();

  // A fresh record with its compute function set; throws LoadError if the
  // plug-in returns none.
  CalcVarInstance* Create() const;

  // As for a model library: a record given back by an earlier run (Value 0,
  // the kernel's fields empty, as Create leaves it) or a new one.
  CalcVarInstance* Acquire() const;
  void Return(CalcVarInstance* record) const noexcept;
  std::size_t records_created() const { return records_.created(); }

  const std::filesystem::path& path() const { return library_.path(); }
  const std::string& identifier() const { return identifier_; }

 private:
  using GetIdFunction = const char16_t* (*)();
  using CreateFunction = CalcVarInstance* (*)();

  DynamicLibrary library_;
  CreateFunction create_;
  std::string identifier_;
  mutable RecordPool<CalcVarInstance> records_;
};

}  // namespace nerola::host

#endif  // NEROLA_HOST_LOADER_H
