#include "host/loading/loader.h"

#include <unistd.h>

#include <array>
#include <climits>
#include <string_view>

namespace nerola::host {
namespace {

constexpr char kSelfExecutable[] = "/proc/self/exe";
constexpr char16_t kFirstNonAscii = 0x80;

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

}  // namespace

std::filesystem::path ExecutableDirectory() {
  std::array<char, PATH_MAX> buffer{};
  const ssize_t length = readlink(kSelfExecutable, buffer.data(), buffer.size() - 1);
  if (length <= 0) return std::filesystem::path(".");
  const std::filesystem::path exe(std::string(buffer.data(), static_cast<size_t>(length)));
  return exe.parent_path();
}

std::filesystem::path DefaultLibraryDirectory() {
  const std::filesystem::path bin = ExecutableDirectory();
  return bin == "." ? std::filesystem::path("lib") : bin.parent_path() / "lib";
}

std::string NarrowText(const char16_t* text) {
  std::string narrow;
  for (const char16_t* p = text; *p != 0; ++p) {
    narrow.push_back(*p < kFirstNonAscii ? static_cast<char>(*p) : '?');
  }
  return narrow;
}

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
  for (const NamedCount& c : counts) {
    if (c.actual != c.expected) {
      throw LoadError(path().string() + ": " + c.field + " is " + std::to_string(c.actual) +
                      ", expected " + std::to_string(c.expected));
    }
  }
  const double* arrays[] = {instance->Params, instance->IndepVars,   instance->AlgVars,
                            instance->States, instance->Derivatives, instance->PrevVars};
  const int32_t sizes[] = {e.params, e.indep_vars,  e.alg_vars,
                           e.states, e.derivatives, e.prev_vars};
  for (size_t k = 0; k < std::size(arrays); ++k) {
    if (sizes[k] > 0 && arrays[k] == nullptr) {
      throw LoadError(path().string() + ": _Create left an array unallocated");
    }
  }
  if (instance->ComputeInitial == nullptr || instance->ComputeState == nullptr ||
      instance->ComputeOutput == nullptr || instance->ComputeFinal == nullptr) {
    throw LoadError(path().string() + ": record lacks an entry point");
  }
  return instance;
}

void ModelLibraryHandle::SetDataFolder(const std::string& folder) const {
  set_path_(folder.c_str());
}

CalcVarLibraryHandle::CalcVarLibraryHandle(const std::filesystem::path& dir,
                                           const std::string& file_name,
                                           const std::string& expected_identifier)
    : library_(dir / (file_name + kSharedLibrarySuffix)) {
  const auto get_id = library_.Get<GetIdFunction>("_GetID");
  create_ = library_.Get<CreateFunction>("_Create");
  CheckedIdentifier(library_, get_id, expected_identifier);
}

CalcVarInstance* CalcVarLibraryHandle::Create() const {
  CalcVarInstance* instance = create_();
  if (instance == nullptr || instance->Compute == nullptr) {
    throw LoadError(path().string() + ": _Create returned no usable record");
  }
  return instance;
}

}  // namespace nerola::host
