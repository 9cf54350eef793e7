// SUNDIALS' serial vector with our own versions of the operations CVODES
// spends its time in (the linear sums of its predictor and corrector, the
// weighted norms, scalings, the constraint mask). Its clones copy the
// operations table, so every vector CVODES makes from one of ours uses them.
// They give the same bits as SUNDIALS' own: see fast_serial_vector.cpp.
#ifndef NEROLA_HOST_SIMULATION_FAST_SERIAL_VECTOR_H
#define NEROLA_HOST_SIMULATION_FAST_SERIAL_VECTOR_H

#include <nvector/nvector_serial.h>

namespace nerola::host {

// N_VNew_Serial and N_VMake_Serial with our operations; null when SUNDIALS'
// own call fails.
N_Vector NewFastSerialVector(sunindextype length, SUNContext context);
N_Vector MakeFastSerialVector(sunindextype length, sunrealtype* data, SUNContext context);

// The instruction sets our operations are compiled for: the baseline
// everywhere, AVX2 where the compiler can target it.
enum class VectorInstructions { kBaseline, kAvx2 };
bool ProcessorHas(VectorInstructions set);

// Replaces the operations of a serial vector by ours: for the best set the
// processor has, or for the one named (which the processor must have).
void UseFastSerialOperations(N_Vector v);
void UseFastSerialOperations(N_Vector v, VectorInstructions set);

}  // namespace nerola::host

#endif  // NEROLA_HOST_SIMULATION_FAST_SERIAL_VECTOR_H
