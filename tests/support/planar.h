#pragma once
// Planar audio for the tests (one vector per channel), the channel pointers a host hands over, and
// the comparisons the tests make on it.

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

using Planar = std::vector<std::vector<float>>;

// The channels' addresses from frame `from` on, as a host passes them to one call (a null address
// for each channel beyond the buffer's, up to `count`). Read-only inputs are passed as float* as
// most formats type them.
template <size_t count = 2>
struct ChannelPointers
{
    float* at[count] = {};
    operator float**() { return at; }
    operator float* const*() const { return at; }
    float*& operator[](size_t c) { return at[c]; }
};

template <size_t count = 2>
ChannelPointers<count> channelsAt(const Planar& p, size_t from)
{
    ChannelPointers<count> out;
    for (size_t c = 0; c < count && c < p.size(); ++c)
        out.at[c] = const_cast<float*>(p[c].data()) + from;
    return out;
}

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

} // namespace testsupport
