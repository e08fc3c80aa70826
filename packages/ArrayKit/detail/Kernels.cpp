#include "packages/ArrayKit/detail/Kernels.h"

#include "packages/ArrayKit/Error.h"

#include <atomic>
#include <cpuid.h>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace arraykit::detail {

namespace {

// CPUID leaf 1, ECX bit 29. Read directly: clang 14 has no "f16c" name for __builtin_cpu_supports.
bool cpuHasF16c()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
}

bool cpuHas(Isa isa)
{
    switch (isa) {
    case Isa::generic:
        return true;
    case Isa::avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && cpuHasF16c();
    case Isa::avx512:
        return cpuHas(Isa::avx2) && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
            && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    case Isa::avx512vnni:
        return cpuHas(Isa::avx512) && __builtin_cpu_supports("avx512vnni");
    }
    return false;
}

const Kernels& table(Isa isa)
{
    // Each table is made only when first asked for: making one runs code of its instruction set,
    // which faults on a CPU without it.
    switch (isa) {
    case Isa::avx2: {
        static const Kernels avx2Table = avx2::makeKernels();
        return avx2Table;
    }
    case Isa::avx512: {
        static const Kernels avx512Table = avx512::makeKernels();
        return avx512Table;
    }
    case Isa::avx512vnni: {
        static const Kernels vnniTable = [] {
            Kernels k = avx512::makeKernels();
            avx512vnni::addKernels(k);
            return k;
        }();
        return vnniTable;
    }
    case Isa::generic:
        break;
    }
    static const Kernels genericTable = generic::makeKernels();
    return genericTable;
}

Isa bestIsa()
{
    // ARRAYKIT_ISA=generic|avx2|avx512 caps the level, for trying the slower paths on a fast machine.
    Isa best = Isa::generic;
    for (Isa isa : {Isa::avx2, Isa::avx512, Isa::avx512vnni})
        if (cpuHas(isa))
            best = isa;
    if (const char* cap = std::getenv("ARRAYKIT_ISA")) {
        const std::pair<const char*, Isa> levels[] = {
            {"generic", Isa::generic}, {"avx2", Isa::avx2}, {"avx512", Isa::avx512}};
        for (const auto& [name, isa] : levels)
            if (std::strcmp(cap, name) == 0 && int(isa) < int(best))
                best = isa;
    }
    return best;
}

std::atomic<const Kernels*>& current()
{
    static std::atomic<const Kernels*> chosen {&table(bestIsa())};
    return chosen;
}

} // namespace

const Kernels& kernels()
{
    return *current().load(std::memory_order_relaxed);
}

const Kernels& kernelsFor(Isa isa)
{
    if (!cpuHas(isa))
        throw Error("arraykit: this CPU does not support the requested instruction set");
    return table(isa);
}

std::vector<Isa> supportedIsas()
{
    std::vector<Isa> result;
    for (Isa isa : {Isa::generic, Isa::avx2, Isa::avx512, Isa::avx512vnni})
        if (cpuHas(isa))
            result.push_back(isa);
    return result;
}

void setIsa(Isa isa)
{
    current().store(&kernelsFor(isa), std::memory_order_relaxed);
}

} // namespace arraykit::detail
