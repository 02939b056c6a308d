#pragma once
// The tests' random numbers: the same on every platform and standard library (the standard
// distributions differ), so that a seed that fails here fails everywhere.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

// SplitMix64: for choosing calls, values and sizes.
struct Rng
{
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed) {}
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // From 0 to n - 1 (0 when n is not positive).
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<uint64_t>(n)); }
    int range(int lo, int hi) { return lo + below(hi - lo + 1); }
    // From 0 (included) to 1 (excluded), 53 bits.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    bool chance(double p) { return unit() < p; }
    template <class T, size_t N>
    T pick(const T (&items)[N])
    {
        return items[static_cast<size_t>(below(static_cast<int>(N)))];
    }
};

// The 32-bit linear congruential generator of Numerical Recipes: the noise of the test signals,
// whose pinned outputs were made with exactly this sequence.
struct Lcg
{
    uint32_t state;
    explicit Lcg(uint32_t seed) : state(seed) {}
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
    // From -1 (included) to 1 (excluded), from the top 24 bits.
    float bipolar() { return static_cast<float>(next() >> 8) / 8388608.0f - 1.0f; }
    double bipolarDouble() { return static_cast<double>(next() >> 8) / 8388608.0 - 1.0; }
    // From -1 (included) to 1 (excluded), all 32 bits taken as a signed number.
    float signedUnit() { return static_cast<float>(static_cast<int32_t>(next())) * (1.0f / 2147483648.0f); }
};

// Marsaglia's 32-bit xorshift (13, 17, 5): the noise of the host-level test signals.
struct Xorshift32
{
    uint32_t state;
    explicit Xorshift32(uint32_t seed) : state(seed) {}
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // From -1 (included) to 1 (excluded).
    double bipolarDouble() { return static_cast<double>(next()) / 4294967296.0 * 2.0 - 1.0; }
};

// n values of Lcg::signedUnit from `seed`.
inline std::vector<float> signedNoise(int n, uint32_t seed)
{
    std::vector<float> x(static_cast<size_t>(n));
    Lcg lcg(seed);
    for (float& v : x)
        v = lcg.signedUnit();
    return x;
}

} // namespace testsupport
