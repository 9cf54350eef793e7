// The record a model library hands to the simulation kernel.
//
// The kernel reads and writes it by position, so its layout is binding: on the
// kernel's 32-bit platform it is 244 bytes with every field at the offset
// checked below. On a 64-bit platform (our own host) the field order stays and
// every pointer-sized field widens to 8 bytes, giving 432 bytes.
//
// Who may touch what:
//   - Create (the library) allocates the record and its arrays and sets the
//     texts, the counts, the array pointers and the four entry points.
//   - The kernel fills Params, IndepVars, InputVars, the initial States, the
//     kernel-filled AlgVars slots and HostContext / HostMessage / HostEntries
//     before ComputeInitial.
//   - Calling order: ComputeInitial once; ComputeState for every right-hand
//     side; ComputeOutput after a ComputeState at the same time and state;
//     ComputeFinal at the end of a run. Every entry point returns 0.
#ifndef NEROLA_FRAME_MODEL_INSTANCE_H
#define NEROLA_FRAME_MODEL_INSTANCE_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
// C has char16_t as a typedef (of uint_least16_t), C++ as a keyword.
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ModelInstance ModelInstance;

// Entry points of the record: one argument, C calling convention, result 0.
typedef int32_t (*ModelEntryPoint)(ModelInstance* instance);

// Kernel message callback: (HostContext, message type, narrow text). Its
// result, if any, is ignored.
typedef void (*HostMessageFunction)(void* context, int32_t type, const char* text);

enum { kHostEntryCount = 7 };
// Element sizes of the two carried record arrays.
enum { kRecord20Bytes = 20, kRecord24Bytes = 24 };

struct ModelInstance {
  const char16_t* VersionTag;  // private copy of u"2014 "
  const char16_t* ModelKind;   // private copy of u"ODE"
  int32_t NParams;
  int32_t NIndepVars;
  int32_t NInputVars;
  int32_t NOutputVars;
  int32_t NAlgVars;
  int32_t NStates;
  int32_t NDerivatives;
  int32_t NPrevVars;
  int32_t NExtraVars;
  int32_t NRecords20;
  int32_t NRecords24;
  int32_t Reserved1[3];  // 12 bytes, zero
  double* Params;
  double* IndepVars;  // IndepVars[0] is the simulation time, d
  double* InputVars;
  double* OutputVars;
  double* AlgVars;
  double* States;
  double* Derivatives;
  double* PrevVars;
  double* ExtraVars;       // carried, never read
  void* Records20;         // NRecords20 elements of kRecord20Bytes, carried
  void* Records24;         // NRecords24 elements of kRecord24Bytes, carried
  uintptr_t Reserved2[7];  // 28 bytes on i386, zero
  ModelEntryPoint ComputeInitial;
  ModelEntryPoint ComputeState;
  ModelEntryPoint ComputeOutput;
  ModelEntryPoint ComputeFinal;
  uintptr_t KernelArea1[2];  // 8 bytes on i386, the kernel's
  void* HostContext;
  uintptr_t KernelArea2[1];  // 4 bytes on i386, the kernel's
  HostMessageFunction HostMessage;
  uintptr_t HostEntries[kHostEntryCount];
  uintptr_t KernelArea3[11];  // 44 bytes on i386, the kernel's
};

#ifdef __cplusplus
}  // extern "C"
#endif

#ifdef __cplusplus
// Binding offsets, one block per word size.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ModelInstance) == 244);
static_assert(offsetof(ModelInstance, VersionTag) == 0);
static_assert(offsetof(ModelInstance, ModelKind) == 4);
static_assert(offsetof(ModelInstance, NParams) == 8);
static_assert(offsetof(ModelInstance, NIndepVars) == 12);
static_assert(offsetof(ModelInstance, NInputVars) == 16);
static_assert(offsetof(ModelInstance, NOutputVars) == 20);
static_assert(offsetof(ModelInstance, NAlgVars) == 24);
static_assert(offsetof(ModelInstance, NStates) == 28);
static_assert(offsetof(ModelInstance, NDerivatives) == 32);
static_assert(offsetof(ModelInstance, NPrevVars) == 36);
static_assert(offsetof(ModelInstance, NExtraVars) == 40);
static_assert(offsetof(ModelInstance, NRecords20) == 44);
static_assert(offsetof(ModelInstance, NRecords24) == 48);
static_assert(offsetof(ModelInstance, Reserved1) == 52 && sizeof(ModelInstance::Reserved1) == 12);
static_assert(offsetof(ModelInstance, Params) == 64);
static_assert(offsetof(ModelInstance, IndepVars) == 68);
static_assert(offsetof(ModelInstance, InputVars) == 72);
static_assert(offsetof(ModelInstance, OutputVars) == 76);
static_assert(offsetof(ModelInstance, AlgVars) == 80);
static_assert(offsetof(ModelInstance, States) == 84);
static_assert(offsetof(ModelInstance, Derivatives) == 88);
static_assert(offsetof(ModelInstance, PrevVars) == 92);
static_assert(offsetof(ModelInstance, ExtraVars) == 96);
static_assert(offsetof(ModelInstance, Records20) == 100);
static_assert(offsetof(ModelInstance, Records24) == 104);
static_assert(offsetof(ModelInstance, Reserved2) == 108 && sizeof(ModelInstance::Reserved2) == 28);
static_assert(offsetof(ModelInstance, ComputeInitial) == 136);
static_assert(offsetof(ModelInstance, ComputeState) == 140);
static_assert(offsetof(ModelInstance, ComputeOutput) == 144);
static_assert(offsetof(ModelInstance, ComputeFinal) == 148);
static_assert(offsetof(ModelInstance, KernelArea1) == 152 &&
              sizeof(ModelInstance::KernelArea1) == 8);
static_assert(offsetof(ModelInstance, HostContext) == 160);
static_assert(offsetof(ModelInstance, KernelArea2) == 164 &&
              sizeof(ModelInstance::KernelArea2) == 4);
static_assert(offsetof(ModelInstance, HostMessage) == 168);
static_assert(offsetof(ModelInstance, HostEntries) == 172 &&
              sizeof(ModelInstance::HostEntries) == 28);
static_assert(offsetof(ModelInstance, KernelArea3) == 200 &&
              sizeof(ModelInstance::KernelArea3) == 44);
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(ModelInstance) == 432);
static_assert(offsetof(ModelInstance, VersionTag) == 0);
static_assert(offsetof(ModelInstance, ModelKind) == 8);
static_assert(offsetof(ModelInstance, NParams) == 16);
static_assert(offsetof(ModelInstance, NIndepVars) == 20);
static_assert(offsetof(ModelInstance, NInputVars) == 24);
static_assert(offsetof(ModelInstance, NOutputVars) == 28);
static_assert(offsetof(ModelInstance, NAlgVars) == 32);
static_assert(offsetof(ModelInstance, NStates) == 36);
static_assert(offsetof(ModelInstance, NDerivatives) == 40);
static_assert(offsetof(ModelInstance, NPrevVars) == 44);
static_assert(offsetof(ModelInstance, NExtraVars) == 48);
static_assert(offsetof(ModelInstance, NRecords20) == 52);
static_assert(offsetof(ModelInstance, NRecords24) == 56);
static_assert(offsetof(ModelInstance, Reserved1) == 60 && sizeof(ModelInstance::Reserved1) == 12);
static_assert(offsetof(ModelInstance, Params) == 72);
static_assert(offsetof(ModelInstance, IndepVars) == 80);
static_assert(offsetof(ModelInstance, InputVars) == 88);
static_assert(offsetof(ModelInstance, OutputVars) == 96);
static_assert(offsetof(ModelInstance, AlgVars) == 104);
static_assert(offsetof(ModelInstance, States) == 112);
static_assert(offsetof(ModelInstance, Derivatives) == 120);
static_assert(offsetof(ModelInstance, PrevVars) == 128);
static_assert(offsetof(ModelInstance, ExtraVars) == 136);
static_assert(offsetof(ModelInstance, Records20) == 144);
static_assert(offsetof(ModelInstance, Records24) == 152);
static_assert(offsetof(ModelInstance, Reserved2) == 160 && sizeof(ModelInstance::Reserved2) == 56);
static_assert(offsetof(ModelInstance, ComputeInitial) == 216);
static_assert(offsetof(ModelInstance, ComputeState) == 224);
static_assert(offsetof(ModelInstance, ComputeOutput) == 232);
static_assert(offsetof(ModelInstance, ComputeFinal) == 240);
static_assert(offsetof(ModelInstance, KernelArea1) == 248 &&
              sizeof(ModelInstance::KernelArea1) == 16);
static_assert(offsetof(ModelInstance, HostContext) == 264);
static_assert(offsetof(ModelInstance, KernelArea2) == 272 &&
              sizeof(ModelInstance::KernelArea2) == 8);
static_assert(offsetof(ModelInstance, HostMessage) == 280);
static_assert(offsetof(ModelInstance, HostEntries) == 288 &&
              sizeof(ModelInstance::HostEntries) == 56);
static_assert(offsetof(ModelInstance, KernelArea3) == 344 &&
              sizeof(ModelInstance::KernelArea3) == 88);
#else
#error "ModelInstance layout is defined for 32-bit and 64-bit pointers only"
#endif
#endif  // __cplusplus

#endif  // NEROLA_FRAME_MODEL_INSTANCE_H
