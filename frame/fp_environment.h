// The floating-point environment every entry point of the libraries computes
// in, whatever the caller set.
//
// A kernel may call with exceptions unmasked (some Windows programs unmask
// zero-divide or invalid by default), with the x87 unit at 53 or 24 bits of
// precision (the default of Microsoft's runtime is 53), with another rounding
// mode or with flush-to-zero. The results were verified round to nearest,
// with every exception masked (so a quotient the formulas leave unguarded
// gives its IEEE value, and a failing pow goes on with its NaN, as reported
// through the math-error path), the x87 unit at 64-bit precision (where the
// 32-bit runtime's pow runs) and subnormals kept.
//
// `VerifiedFpEnvironment` saves the caller's environment, control words and
// status flags both, sets that one, and restores the caller's on
// destruction: the flags our own arithmetic raised are dropped, so a caller
// with exceptions unmasked finds no pending exception either. It belongs at
// the outermost scope of an entry point, where no x87 value is live.
#ifndef NEROLA_FRAME_FP_ENVIRONMENT_H
#define NEROLA_FRAME_FP_ENVIRONMENT_H

#include <cstdint>

#if !defined(__i386__) && !defined(__x86_64__)
#include <cfenv>
#endif

namespace nerola::frame {

#if defined(__i386__) || defined(__x86_64__)
// MXCSR: every exception masked, round to nearest, neither flush-to-zero nor
// denormals-are-zero (the power-on value).
inline constexpr std::uint32_t kVerifiedMxcsr = 0x1F80;
#endif
#if defined(__i386__)
// x87 control word: every exception masked, 64-bit precision, round to
// nearest (the value the unit starts with, and mingw's runtime keeps).
inline constexpr std::uint16_t kVerifiedX87ControlWord = 0x037F;
#endif

class VerifiedFpEnvironment {
 public:
  VerifiedFpEnvironment() {
#if defined(__i386__)
    // fnstenv also masks every x87 exception, so nothing can trap before the
    // control word is loaded.
    asm volatile("fnstenv %0" : "=m"(x87_) : : "memory");
    asm volatile("fldcw %0" : : "m"(kVerifiedX87ControlWord) : "memory");
#endif
#if defined(__i386__) || defined(__x86_64__)
    asm volatile("stmxcsr %0" : "=m"(mxcsr_) : : "memory");
    asm volatile("ldmxcsr %0" : : "m"(kVerifiedMxcsr) : "memory");
#else
    std::feholdexcept(&env_);
#endif
  }

  ~VerifiedFpEnvironment() {
#if defined(__i386__) || defined(__x86_64__)
    asm volatile("ldmxcsr %0" : : "m"(mxcsr_) : "memory");
#else
    std::fesetenv(&env_);
#endif
#if defined(__i386__)
    asm volatile("fldenv %0" : : "m"(x87_) : "memory");
#endif
  }

  VerifiedFpEnvironment(const VerifiedFpEnvironment&) = delete;
  VerifiedFpEnvironment& operator=(const VerifiedFpEnvironment&) = delete;

 private:
#if defined(__i386__)
  // The 28-byte protected-mode environment: control, status and tag words,
  // the last instruction and operand pointers.
  struct X87Environment {
    std::uint32_t words[7];
  } x87_;
#endif
#if defined(__i386__) || defined(__x86_64__)
  std::uint32_t mxcsr_;
#else
  std::fenv_t env_;
#endif
};

}  // namespace nerola::frame

#endif  // NEROLA_FRAME_FP_ENVIRONMENT_H
