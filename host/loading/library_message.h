// A model library's messages in the host's log: the record's HostMessage
// callback, which turns the library's message types into the log's
// severities.
#ifndef NEROLA_HOST_LOADING_LIBRARY_MESSAGE_H
#define NEROLA_HOST_LOADING_LIBRARY_MESSAGE_H

#include <cstdint>

namespace nerola::host {

// `context` is the Log. Library message types: 0 info, 1 warning, 2 error;
// others are reported as errors with their number.
void LogLibraryMessage(void* context, int32_t type, const char* text);

}  // namespace nerola::host

#endif  // NEROLA_HOST_LOADING_LIBRARY_MESSAGE_H
