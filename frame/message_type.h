// Severity codes of the messages a model library sends through the kernel's
// HostMessage callback (or prints on standard output). Binding: the kernel
// and our host read them by value.
#ifndef NEROLA_FRAME_MESSAGE_TYPE_H
#define NEROLA_FRAME_MESSAGE_TYPE_H

#include <cstdint>

namespace nerola::frame {

enum MessageType : int32_t { kInfo = 0, kWarning = 1, kError = 2 };

}  // namespace nerola::frame

#endif  // NEROLA_FRAME_MESSAGE_TYPE_H
