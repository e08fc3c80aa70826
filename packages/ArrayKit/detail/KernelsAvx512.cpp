// Built with AVX-512 F/BW/DQ/VL plus FMA and F16C; used only when the CPU reports all of them.
#define ARRAYKIT_ISA_NS avx512
#define ARRAYKIT_ISA Isa::avx512
#define ARRAYKIT_ISA_NAME "avx512"
#define ARRAYKIT_VECTOR_BYTES 64
#define ARRAYKIT_MR 14
#define ARRAYKIT_NV 2
#include "packages/ArrayKit/detail/KernelsImpl.inc"
