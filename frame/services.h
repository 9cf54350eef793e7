// Services every model library carries, once per loaded library (not per
// instance): messages to the kernel or standard output, math-error reports
// and the held data folder.
#ifndef NEROLA_FRAME_SERVICES_H
#define NEROLA_FRAME_SERVICES_H

#include <cstdint>

#include "frame/message_type.h"
#include "frame/model_instance.h"

namespace nerola::frame {

// Replaces the library-wide host values without any check.
void SetHostServices(void* context, HostMessageFunction callback,
                     const uintptr_t (&entries)[kHostEntryCount]);

// To the kernel's callback when both context and callback are set; otherwise
// the four-character prefix ("I | ", "W | ", "E | ", "? | ") and the text with
// a line feed on standard output. Always returns 0.0.
double ReportMessage(int32_t type, const char* text);

// Kinds of a failing elementary math function, the ones the checked power
// function raises.
enum MathErrorKind : int32_t {
  kDomain = 1,
  kSingularity = 2,
  kOverflow = 3,
  kUnderflow = 4,
};

struct MathErrorRecord {
  int32_t kind;
  const char* name;  // e.g. "pow"
  double arg1;
  double arg2;    // 0 for a function of one argument
  double retval;  // what the failing function returns
};

// Formats the record with the kind's text and sends one Error message.
// Always returns 1 (the error has been handled).
int ReportMathError(const MathErrorRecord& record);

// Replaces the held data folder by a copy of `folder` (empty for null) and
// returns the held copy (null if the copy could not be allocated).
const char* SetDataFolder(const char* folder);
const char* DataFolder();

}  // namespace nerola::frame

#endif  // NEROLA_FRAME_SERVICES_H
