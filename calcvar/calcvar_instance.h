// The record a calculated-variable plug-in hands to the simulation kernel.
//
// The kernel reads and writes it by position, so its layout is binding: on the
// kernel's 32-bit platform it is 24 bytes with every field at the offset
// checked below. On a 64-bit platform (our own host) the field order stays and
// every pointer-sized field widens to 8 bytes, giving 40 bytes.
//
// Who may touch what:
//   - Create (the plug-in) allocates a zeroed record and sets Compute only.
//   - The kernel fills HostContext and HostGetValue before the first Compute;
//     Compute calls through HostGetValue without a test.
//   - Compute reads HostContext and HostGetValue, fetches every path afresh on
//     each call and writes Value; it never touches the kernel area.
//   - The plug-in never frees a record; no release operation is exported.
#ifndef NEROLA_CALCVAR_CALCVAR_INSTANCE_H
#define NEROLA_CALCVAR_CALCVAR_INSTANCE_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
// C has char16_t as a typedef (of uint_least16_t), C++ as a keyword.
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CalcVarInstance CalcVarInstance;

// The plug-in's compute function: C calling convention, no result.
typedef void (*CalcVarComputeFunction)(CalcVarInstance* instance);

// Kernel getter: (HostContext, null-terminated UTF-16 path) -> current value of
// the quantity the path names. What it returns for an unknown path is the
// kernel's affair; the plug-in uses the value as it comes.
typedef double (*HostGetValueFunction)(void* context, const char16_t* path);

struct CalcVarInstance {
  double Value;                       // the calculated value, written by Compute
  CalcVarComputeFunction Compute;     // set by Create
  void* HostContext;                  // the kernel's, passed back to HostGetValue
  HostGetValueFunction HostGetValue;  // the kernel's getter
  uintptr_t KernelArea[1];            // the kernel's; never read or written here
};

#ifdef __cplusplus
}  // extern "C"
#endif

#ifdef __cplusplus
// Binding offsets, one block per word size. On 32-bit Windows (the kernel's
// platform) a double inside a record is 8-byte aligned, on System V i386 only
// 4-byte aligned; Value comes first, so offsets and size agree under both.
// Any other alignment would mean an ABI-changing flag such as -malign-double
// is in effect.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(CalcVarInstance) == 24);
#ifdef _WIN32
static_assert(alignof(CalcVarInstance) == 8);
#else
static_assert(alignof(CalcVarInstance) == 4);
#endif
static_assert(offsetof(CalcVarInstance, Value) == 0 && sizeof(CalcVarInstance::Value) == 8);
static_assert(offsetof(CalcVarInstance, Compute) == 8);
static_assert(offsetof(CalcVarInstance, HostContext) == 12);
static_assert(offsetof(CalcVarInstance, HostGetValue) == 16);
static_assert(offsetof(CalcVarInstance, KernelArea) == 20 &&
              sizeof(CalcVarInstance::KernelArea) == 4);
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(CalcVarInstance) == 40);
static_assert(alignof(CalcVarInstance) == 8);
static_assert(offsetof(CalcVarInstance, Value) == 0 && sizeof(CalcVarInstance::Value) == 8);
static_assert(offsetof(CalcVarInstance, Compute) == 8);
static_assert(offsetof(CalcVarInstance, HostContext) == 16);
static_assert(offsetof(CalcVarInstance, HostGetValue) == 24);
static_assert(offsetof(CalcVarInstance, KernelArea) == 32 &&
              sizeof(CalcVarInstance::KernelArea) == 8);
#else
#error "CalcVarInstance layout is defined for 32-bit and 64-bit pointers only"
#endif
#endif  // __cplusplus

#endif  // NEROLA_CALCVAR_CALCVAR_INSTANCE_H
