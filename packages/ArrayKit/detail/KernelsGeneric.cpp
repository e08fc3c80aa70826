// Portable build of the kernels: baseline x86-64 (SSE2), no FMA.
#define ARRAYKIT_ISA_NS generic
#define ARRAYKIT_ISA Isa::generic
#define ARRAYKIT_ISA_NAME "generic"
#define ARRAYKIT_VECTOR_BYTES 16
#define ARRAYKIT_MR 4
#define ARRAYKIT_NV 2
#include "packages/ArrayKit/detail/KernelsImpl.inc"
