// The conditions a kernel may call the libraries under, made in the test
// around one call: its x87 control word (exception masks, precision), its
// MXCSR (exception masks, sticky flags) and, on i386, the stack's alignment
// at the call. What the call leaves behind is read back, so a test can check
// that the caller finds its settings as it left them.
#ifndef NEROLA_TESTS_KERNEL_CALLER_CONDITIONS_H
#define NEROLA_TESTS_KERNEL_CALLER_CONDITIONS_H

#include <cstdint>
#include <ostream>
#include <type_traits>

namespace nerola::testing {

#if defined(__i386__) || defined(__x86_64__)
inline constexpr bool kX86 = true;
#else
inline constexpr bool kX86 = false;
#endif
#if defined(__i386__)
inline constexpr bool kI386 = true;
#else
inline constexpr bool kI386 = false;
#endif

// x87 control word fields.
inline constexpr std::uint16_t kX87InvalidMask = 0x0001;
inline constexpr std::uint16_t kX87ZeroDivideMask = 0x0004;
inline constexpr std::uint16_t kX87OverflowMask = 0x0008;
inline constexpr std::uint16_t kX87PrecisionField = 0x0300;
inline constexpr std::uint16_t kX87Precision24 = 0x0000;
inline constexpr std::uint16_t kX87Precision53 = 0x0200;
inline constexpr std::uint16_t kX87Precision64 = 0x0300;
// What a test program runs with between the calls: all masked, 64 bits.
inline constexpr std::uint16_t kX87Default = 0x037F;
// MXCSR fields.
inline constexpr std::uint32_t kMxcsrInvalidMask = 0x0080;
inline constexpr std::uint32_t kMxcsrZeroDivideMask = 0x0200;
inline constexpr std::uint32_t kMxcsrOverflowMask = 0x0400;
inline constexpr std::uint32_t kMxcsrPrecisionFlag = 0x0020;
inline constexpr std::uint32_t kMxcsrDefault = 0x1F80;

// What a caller sets before a call. `stack_residue` is the stack pointer mod
// 16 at the call instruction, or -1 for however the compiler aligns it.
struct CallerConditions {
  const char* name;
  std::uint16_t x87_control = kX87Default;
  std::uint32_t mxcsr = kMxcsrDefault;
  int stack_residue = -1;
};

inline std::ostream& operator<<(std::ostream& out, const CallerConditions& c) {
  return out << c.name;
}

// Invalid, zero-divide and overflow unmasked on both units, and a sticky
// flag of the caller's own in MXCSR that a call must leave set.
inline constexpr CallerConditions kUnmaskedExceptions = {
    "unmasked exceptions",
    static_cast<std::uint16_t>(kX87Default &
                               ~(kX87InvalidMask | kX87ZeroDivideMask | kX87OverflowMask)),
    (kMxcsrDefault & ~(kMxcsrInvalidMask | kMxcsrZeroDivideMask | kMxcsrOverflowMask)) |
        kMxcsrPrecisionFlag,
};

inline constexpr std::uint16_t WithX87Precision(std::uint16_t precision) {
  return static_cast<std::uint16_t>((kX87Default & ~kX87PrecisionField) | precision);
}

// The floating-point state a caller sees.
struct FpState {
  std::uint16_t x87_control = 0, x87_status = 0;
  std::uint32_t mxcsr = 0;
  bool operator==(const FpState&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const FpState& s) {
  return out << std::hex << "{x87 control 0x" << s.x87_control << ", x87 status 0x" << s.x87_status
             << ", MXCSR 0x" << s.mxcsr << std::dec << "}";
}

#if defined(__i386__) || defined(__x86_64__)
inline FpState ReadFpState() {
  FpState s;
  asm volatile("fnstcw %0" : "=m"(s.x87_control));
  asm volatile("fnstsw %0" : "=m"(s.x87_status));
  asm volatile("stmxcsr %0" : "=m"(s.mxcsr));
  return s;
}

inline void SetFpControls(std::uint16_t x87_control, std::uint32_t mxcsr) {
  // Flags cleared first, so an unmasked exception has nothing pending.
  asm volatile("fnclex" ::: "memory");
  asm volatile("fldcw %0" : : "m"(x87_control) : "memory");
  asm volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory");
}
#endif

#if defined(__i386__)
// Calls `function(argument)` (cdecl) with the stack pointer at `residue` mod
// 16 at the call instruction: the realigned stack is the argument's 4 bytes
// below a 16-byte boundary plus the residue.
__attribute__((naked, noinline)) static std::int32_t CallWithStackResidue(
    void* /*function*/, void* /*argument*/, std::int32_t /*residue*/) {
  asm volatile(
      "push %ebp\n\t"
      "mov %esp, %ebp\n\t"
      "push %esi\n\t"
      "mov %esp, %esi\n\t"
      "mov 8(%ebp), %eax\n\t"
      "mov 12(%ebp), %edx\n\t"
      "mov 16(%ebp), %ecx\n\t"
      "add $4, %ecx\n\t"
      "and $15, %ecx\n\t"
      "and $-16, %esp\n\t"
      "sub $32, %esp\n\t"
      "add %ecx, %esp\n\t"
      "push %edx\n\t"
      "call *%eax\n\t"
      "mov %esi, %esp\n\t"
      "pop %esi\n\t"
      "pop %ebp\n\t"
      "ret\n\t");
}
#endif

// One cdecl call of `function(argument)` under `caller`, with the state the
// caller sees right before and right after it; the test program's own
// settings are back when this returns.
struct ObservedCall {
  std::int32_t result = 0;
  FpState before, after;
};

template <typename Result, typename Argument>
ObservedCall CallAs(const CallerConditions& caller, Result (*function)(Argument*),
                    Argument* argument) {
  ObservedCall call;
  // A compute function without a result leaves eax as it was: read as 0.
  const auto direct = [&] {
    if constexpr (std::is_void_v<Result>) {
      function(argument);
      return std::int32_t{0};
    } else {
      return static_cast<std::int32_t>(function(argument));
    }
  };
#if defined(__i386__) || defined(__x86_64__)
  SetFpControls(caller.x87_control, caller.mxcsr);
  call.before = ReadFpState();
#if defined(__i386__)
  if (caller.stack_residue >= 0) {
    call.result =
        CallWithStackResidue(reinterpret_cast<void*>(function), argument, caller.stack_residue);
    if constexpr (std::is_void_v<Result>) call.result = 0;
  } else {
    call.result = direct();
  }
#else
  call.result = direct();
#endif
  call.after = ReadFpState();
  SetFpControls(kX87Default, kMxcsrDefault);
#else
  (void)caller;
  call.result = direct();
#endif
  return call;
}

}  // namespace nerola::testing

#endif  // NEROLA_TESTS_KERNEL_CALLER_CONDITIONS_H
