/*
 * Names the run statuses and packs a sample's outcome into a byte string and back. Encoder and
 * decoder must handle the same fields in the same order and widths, since the bytes carry no tags.
 */
#include "host/study/study_model.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace nerola::host::study {
namespace {

// Copies the value's bytes as they lie in memory, so both ends need the same byte order and type
// sizes.
template <typename T>
void Put(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Checks the length before copying, then moves `at` past the value, so successive calls walk
// through the message.
template <typename T>
T Take(const std::string& in, size_t& at) {
  if (at + sizeof(T) > in.size()) throw std::runtime_error("truncated run message");
  T value;
  std::memcpy(&value, in.data() + at, sizeof value);
  at += sizeof value;
  return value;
}

}  // namespace

const char* RunStatusName(RunStatus status) {
  switch (status) {
    case RunStatus::kOk:
      return "ok";
    case RunStatus::kFailed:
      return "failed";
    case RunStatus::kCrashed:
      return "crashed";
    case RunStatus::kTimeout:
      return "timeout";
  }
  // Reached by a number outside the enum, which DecodeOutcome's cast lets through.
  return "";
}

// Two outputs and a two-byte message take 8 + 4 + 8 + 8 + 16 + 8 + 2 = 54 bytes.
std::string EncodeOutcome(std::int64_t sample, const RunOutcome& outcome) {
  std::string out;
  Put(out, sample);
  Put(out, static_cast<std::int32_t>(outcome.status));
  Put(out, outcome.seconds);
  Put(out, static_cast<std::uint64_t>(outcome.outputs.size()));
  for (double v : outcome.outputs) Put(out, v);
  Put(out, static_cast<std::uint64_t>(outcome.message.size()));
  out += outcome.message;
  return out;
}

std::int64_t DecodeOutcome(const std::string& bytes, RunOutcome& outcome) {
  size_t at = 0;
  const auto sample = Take<std::int64_t>(bytes, at);
  outcome.status = static_cast<RunStatus>(Take<std::int32_t>(bytes, at));
  outcome.seconds = Take<double>(bytes, at);
  outcome.outputs.resize(Take<std::uint64_t>(bytes, at));
  for (double& v : outcome.outputs) v = Take<double>(bytes, at);
  const auto length = Take<std::uint64_t>(bytes, at);
  // The text must end exactly where the bytes do; leftover bytes are an error as well.
  if (at + length != bytes.size()) throw std::runtime_error("malformed run message");
  outcome.message = bytes.substr(at, length);
  return sample;
}

}  // namespace nerola::host::study
