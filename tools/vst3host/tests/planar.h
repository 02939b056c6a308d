#pragma once
// Planar audio for the host-level tests, and the comparisons they make on it.

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace vh {

using Planar = std::vector<std::vector<float>>;

inline bool allFinite(const Planar& p)
{
    for (const auto& ch : p)
        for (float s : ch)
            if (!std::isfinite(s))
                return false;
    return true;
}

// Bit-for-bit equality, reporting the first difference.
inline ::testing::AssertionResult sameBits(const Planar& a, const Planar& b)
{
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "channel counts differ";
    for (size_t c = 0; c < a.size(); ++c)
    {
        if (a[c].size() != b[c].size())
            return ::testing::AssertionFailure() << "lengths differ";
        for (size_t i = 0; i < a[c].size(); ++i)
            if (std::memcmp(&a[c][i], &b[c][i], sizeof(float)) != 0)
                return ::testing::AssertionFailure()
                       << "channel " << c << " sample " << i << ": " << a[c][i] << " vs " << b[c][i];
    }
    return ::testing::AssertionSuccess();
}

} // namespace vh
