// State a model library keeps for one instance, in the same allocation as the
// record and right behind it. The kernel knows the record's bytes only; what
// follows is the library's, lives as long as the record and is never shared
// with another instance, so two instances evaluated side by side (from two
// threads, say) cannot see each other's values.
#ifndef NEROLA_FRAME_INSTANCE_STATE_H
#define NEROLA_FRAME_INSTANCE_STATE_H

#include <type_traits>

#include "frame/model_instance.h"

namespace nerola::frame {

template <class State>
struct InstanceBlock {
  ModelInstance record;
  State state;
};

// The record is the block's first member, so a pointer to it is a pointer to
// the block. Valid for records made by CreateInstance with a library whose
// instance_bytes is sizeof(InstanceBlock<State>), and for blocks made so.
template <class State>
State& StateOf(ModelInstance* record) {
  static_assert(std::is_standard_layout_v<InstanceBlock<State>>);
  static_assert(std::is_trivially_copyable_v<State>, "zeroed memory must be a valid State");
  return reinterpret_cast<InstanceBlock<State>*>(record)->state;
}

}  // namespace nerola::frame

#endif  // NEROLA_FRAME_INSTANCE_STATE_H
