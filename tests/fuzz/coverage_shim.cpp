// The bridge between g++'s coverage instrumentation and clang's libFuzzer runtime. g++ marks every
// basic block with a call of __sanitizer_cov_trace_pc (it has no trace-pc-guard), which the
// runtime of clang 14 no longer counts. Here each call counts in a table of 8-bit counters that
// the runtime reads as its coverage, one counter per hashed caller address. Built without
// instrumentation; the runtime's own definition of the call is made weak at build time.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);

namespace {

constexpr std::size_t table_bits = 16;
constexpr std::uintptr_t table_mask = (std::uintptr_t{1} << table_bits) - 1;
alignas(64) std::uint8_t counters[std::size_t{1} << table_bits];

struct Registration {
    Registration() { __sanitizer_cov_8bit_counters_init(counters, counters + sizeof counters); }
} registration;

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    ++counters[(pc ^ (pc >> table_bits)) & table_mask];
}

// g++ also reports floating-point comparisons, which the runtime has no use for.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
