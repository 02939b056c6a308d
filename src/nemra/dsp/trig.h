#pragma once
// Cosine and sine of a rational fraction of a turn, the same bits on every build.

#include <cstdint>

namespace nemra {

// cos and sin of 2*pi*num/den in double (den > 0, any num). The angle is reduced to an eighth of a
// turn with integer arithmetic and the rest uses only IEEE basic operations, so the result does not
// depend on the C library or on the x87 precision that a host left set.
void cosSinOfTurn(int64_t num, int64_t den, double* cosine, double* sine) noexcept;

inline double cosOfTurn(int64_t num, int64_t den) noexcept
{
    double c, s;
    cosSinOfTurn(num, den, &c, &s);
    return c;
}

} // namespace nemra
