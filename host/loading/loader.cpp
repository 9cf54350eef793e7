/*
 * Opens model libraries and calculated-variable plug-ins, refuses those whose identifier or
 * records differ from what the host expects, and reuses the records they make. A handle's
 * constructor resolves the entry points and checks the identifier. Acquire then asks the handle's
 * pool, which either runs Create with its checks or passes a record given back through Return to
 * RestoreAsCreated. Plug-ins opened through Shared sit in one process-wide map behind a mutex.
 */
#include "host/loading/loader.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace nerola::host {
namespace {

// Linux's link to the running program's file. Where it cannot be read, ExecutableDirectory falls
// back to the working directory.
constexpr char kSelfExecutable[] = "/proc/self/exe";
constexpr char16_t kFirstNonAscii = 0x80;

// The comparison is exact and runs on the narrowed text, so a wrong identifier can be printed in
// the message whatever characters it held.
std::string CheckedIdentifier(const DynamicLibrary& library, const char16_t* (*get_id)(),
                              const std::string& expected) {
  const char16_t* id = get_id();
  if (id == nullptr) throw LoadError(library.path().string() + ": _GetID returned no identifier");
  std::string identifier = NarrowText(id);
  if (identifier != expected) {
    throw LoadError(library.path().string() + ": wrong identifier '" + identifier +
                    "', expected '" + expected + "'");
  }
  return identifier;
}

struct NamedCount {
  const char* field;
  int32_t actual;
  int32_t expected;
};

void ZeroDoubles(double* array, int32_t count) {
  if (array != nullptr && count > 0) std::fill_n(array, count, 0.0);
}

void ZeroBytes(void* array, int32_t count, size_t element_bytes) {
  // The sign test must come before the cast: a count of -1 turned into size_t would ask memset for
  // an enormous length.
  if (array != nullptr && count > 0) std::memset(array, 0, size_t(count) * element_bytes);
}

// What Create gives and the kernel fills: every array zeroed, the kernel's
// fields empty. Texts, counts, array pointers and entry points are the
// library's and stay.
void RestoreAsCreated(ModelInstance& r) {
  // The lengths are the record's own counts, which Create compared with the expected ones before
  // the record first went out.
  ZeroDoubles(r.Params, r.NParams);
  ZeroDoubles(r.IndepVars, r.NIndepVars);
  ZeroDoubles(r.InputVars, r.NInputVars);
  ZeroDoubles(r.OutputVars, r.NOutputVars);
  ZeroDoubles(r.AlgVars, r.NAlgVars);
  ZeroDoubles(r.States, r.NStates);
  ZeroDoubles(r.Derivatives, r.NDerivatives);
  ZeroDoubles(r.PrevVars, r.NPrevVars);
  ZeroDoubles(r.ExtraVars, r.NExtraVars);
  ZeroBytes(r.Records20, r.NRecords20, kRecord20Bytes);
  ZeroBytes(r.Records24, r.NRecords24, kRecord24Bytes);
  std::fill(std::begin(r.KernelArea1), std::end(r.KernelArea1), 0);
  r.HostContext = nullptr;
  std::fill(std::begin(r.KernelArea2), std::end(r.KernelArea2), 0);
  r.HostMessage = nullptr;
  std::fill(std::begin(r.HostEntries), std::end(r.HostEntries), 0);
  std::fill(std::begin(r.KernelArea3), std::end(r.KernelArea3), 0);
}

// Compute stays as the plug-in set it: Create tested it once, and a kept record is not tested
// again.
void RestoreAsCreated(CalcVarInstance& r) {
  r.Value = 0.0;
  r.HostContext = nullptr;
  r.HostGetValue = nullptr;
  std::fill(std::begin(r.KernelArea), std::end(r.KernelArea), 0);
}

}  // namespace

std::filesystem::path ExecutableDirectory() {
  std::array<char, PATH_MAX> buffer{};
  // readlink writes no terminating zero, so the text is built from the returned length. A failure
  // gives -1, which the next line catches.
  const ssize_t length = readlink(kSelfExecutable, buffer.data(), buffer.size() - 1);
  if (length <= 0) return std::filesystem::path(".");
  const std::filesystem::path exe(std::string(buffer.data(), static_cast<size_t>(length)));
  return exe.parent_path();
}

std::filesystem::path DefaultLibraryDirectory() {
  const std::filesystem::path bin = ExecutableDirectory();
  // A program at /opt/run/bin/host gives /opt/run/lib. The fallback "." gives a relative lib,
  // found from the working directory.
  return bin == "." ? std::filesystem::path("lib") : bin.parent_path() / "lib";
}

std::string NarrowText(const char16_t* text) {
  std::string narrow;
  for (const char16_t* p = text; *p != 0; ++p) {
    // Works on code units, not characters: 0x7F is kept, 0x80 becomes '?', and a surrogate pair
    // becomes two of them.
    narrow.push_back(*p < kFirstNonAscii ? static_cast<char>(*p) : '?');
  }
  return narrow;
}

// `name` serves twice, as the file's name and as the end of the identifier: _Nerola3_ must report
// Zephal.NXLE.Model._Nerola3_.
ModelLibraryHandle::ModelLibraryHandle(const std::filesystem::path& dir, const std::string& name,
                                       const frame::ArrayCounts& expected_counts)
    : library_(dir / (name + kSharedLibrarySuffix)), expected_counts_(expected_counts) {
  // Every failure below throws; library_ closes the file as the exception
  // leaves the constructor.
  set_path_ = library_.Get<SetPathFunction>("_SetPath");
  const auto get_id = library_.Get<GetIdFunction>("_GetID");
  create_ = library_.Get<CreateFunction>("_Create");
  identifier_ = CheckedIdentifier(library_, get_id, kModelIdentifierPrefix + name);
}

ModelInstance* ModelLibraryHandle::Create() const {
  ModelInstance* instance = create_();
  if (instance == nullptr) throw LoadError(path().string() + ": _Create returned no record");
  const frame::ArrayCounts& e = expected_counts_;
  const NamedCount counts[] = {
      {"NParams", instance->NParams, e.params},
      {"NIndepVars", instance->NIndepVars, e.indep_vars},
      {"NInputVars", instance->NInputVars, e.input_vars},
      {"NOutputVars", instance->NOutputVars, e.output_vars},
      {"NAlgVars", instance->NAlgVars, e.alg_vars},
      {"NStates", instance->NStates, e.states},
      {"NDerivatives", instance->NDerivatives, e.derivatives},
      {"NPrevVars", instance->NPrevVars, e.prev_vars},
      {"NExtraVars", instance->NExtraVars, e.extra_vars},
      {"NRecords20", instance->NRecords20, e.records20},
      {"NRecords24", instance->NRecords24, e.records24},
  };
  // The first difference ends the check, so the table's order decides which field the message
  // names.
  for (const NamedCount& c : counts) {
    if (c.actual != c.expected) {
      throw LoadError(path().string() + ": " + c.field + " is " + std::to_string(c.actual) +
                      ", expected " + std::to_string(c.expected));
    }
  }
  // `arrays` and `sizes` are parallel: a new entry needs the same position in both. An array with
  // an expected size of 0 may be null. Arrays not listed here may be null as well, which
  // ZeroDoubles and ZeroBytes allow for.
  const double* arrays[] = {instance->Params, instance->IndepVars,   instance->AlgVars,
                            instance->States, instance->Derivatives, instance->PrevVars};
  const int32_t sizes[] = {e.params, e.indep_vars,  e.alg_vars,
                           e.states, e.derivatives, e.prev_vars};
  for (size_t k = 0; k < std::size(arrays); ++k) {
    if (sizes[k] > 0 && arrays[k] == nullptr) {
      throw LoadError(path().string() + ": _Create left an array unallocated");
    }
  }
  // PlantInstance calls these four pointers without a test of its own, so a record lacking one
  // must not get past here.
  if (instance->ComputeInitial == nullptr || instance->ComputeState == nullptr ||
      instance->ComputeOutput == nullptr || instance->ComputeFinal == nullptr) {
    throw LoadError(path().string() + ": record lacks an entry point");
  }
  return instance;
}

void ModelLibraryHandle::SetDataFolder(const std::string& folder) const {
  set_path_(folder.c_str());
}

ModelInstance* ModelLibraryHandle::Acquire() const {
  // Take runs just one of the two functions. A LoadError from Create passes straight through to
  // the caller, before the pool has counted a record.
  return records_.Take([this] { return Create(); }, [](ModelInstance& r) { RestoreAsCreated(r); });
}

// The record goes back with the finished run's values still in it; they are cleared when Acquire
// next hands it out. Keep can promise not to throw because Take has already reserved the room.
void ModelLibraryHandle::Return(ModelInstance* record) const noexcept { records_.Keep(record); }

// Unlike a model's, the identifier is given whole and not built from the file's name, so the two
// may differ.
CalcVarLibraryHandle::CalcVarLibraryHandle(const std::filesystem::path& dir,
                                           const std::string& file_name,
                                           const std::string& expected_identifier)
    : library_(dir / (file_name + kSharedLibrarySuffix)) {
  const auto get_id = library_.Get<GetIdFunction>("_GetID");
  create_ = library_.Get<CreateFunction>("_Create");
  identifier_ = CheckedIdentifier(library_, get_id, expected_identifier);
}

namespace {

// The plug-ins Shared has opened, by file. Never destroyed: they stay
// loaded, and their records kept, until the process ends.
struct SharedPlugIns {
  std::mutex mutex;
  std::map<std::filesystem::path, std::unique_ptr<CalcVarLibraryHandle>> opened;
};

SharedPlugIns& TheSharedPlugIns() {
  // Only the reference is static, so no destructor runs for the object at exit. The language makes
  // the first call construct it once, even when threads race to it.
  static auto& shared = *new SharedPlugIns;
  return shared;
}

}  // namespace

const CalcVarLibraryHandle& CalcVarLibraryHandle::Shared(const std::filesystem::path& dir,
                                                         const std::string& file_name,
                                                         const std::string& expected_identifier) {
  SharedPlugIns& shared = TheSharedPlugIns();
  // Held while the file is opened too, so two threads asking for the same plug-in cannot both load
  // it.
  const std::lock_guard<std::mutex> lock(shared.mutex);
  // The lookup inserts a null handle before anything is opened. If the constructor throws, that
  // null stays and the next call tries again. The key is the path as written: lib/a and ./lib/a
  // are two entries.
  std::unique_ptr<CalcVarLibraryHandle>& handle = shared.opened[dir / file_name];
  if (!handle) {
    handle = std::make_unique<CalcVarLibraryHandle>(dir, file_name, expected_identifier);
  } else if (handle->identifier() != expected_identifier) {
    throw LoadError(handle->path().string() + ": wrong identifier '" + handle->identifier() +
                    "', expected '" + expected_identifier + "'");
  }
  // The reference stays good after the lock is released: entries are never erased, and the map
  // owns each handle through a pointer.
  return *handle;
}

std::size_t CalcVarLibraryHandle::SharedRecordsCreated() {
  SharedPlugIns& shared = TheSharedPlugIns();
  const std::lock_guard<std::mutex> lock(shared.mutex);
  std::size_t created = 0;
  for (const auto& [file, handle] : shared.opened) {
    // A null handle is left by an opening that failed. records_created takes the pool's own lock
    // inside this one; the pool calls Create outside its lock, so the order is not reversed.
    if (handle) created += handle->records_created();
  }
  return created;
}

CalcVarInstance* CalcVarLibraryHandle::Create() const {
  CalcVarInstance* instance = create_();
  // A plug-in's record has no counts to compare; the compute function is the one thing required of
  // it.
  if (instance == nullptr || instance->Compute == nullptr) {
    throw LoadError(path().string() + ": _Create returned no usable record");
  }
  return instance;
}

CalcVarInstance* CalcVarLibraryHandle::Acquire() const {
  return records_.Take([this] { return Create(); },
                       [](CalcVarInstance& r) { RestoreAsCreated(r); });
}

void CalcVarLibraryHandle::Return(CalcVarInstance* record) const noexcept { records_.Keep(record); }

}  // namespace nerola::host
