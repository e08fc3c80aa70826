// Built with -mavx2 -mfma -mf16c; used only when the CPU reports all three.
#define ARRAYKIT_ISA_NS avx2
#define ARRAYKIT_ISA Isa::avx2
#define ARRAYKIT_ISA_NAME "avx2"
#define ARRAYKIT_VECTOR_BYTES 32
#define ARRAYKIT_MR 6
#define ARRAYKIT_NV 2
#include "packages/ArrayKit/detail/KernelsImpl.inc"
