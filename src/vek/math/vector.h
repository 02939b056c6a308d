/*
 * Fixed-size vectors of 2, 3 or 4 components, with component-wise equality, addition, subtraction
 * and scaling by a scalar. The generic operators work for every size through operator[], which
 * maps 0, 1, 2, 3 to x, y, z, w.
 */
#pragma once
// Small fixed-size vectors of 2, 3 or 4 components with named fields x, y, z, w.

#include <cstddef>

namespace vek {

template <class T, int N>
struct Vector;

template <class T>
struct Vector<T, 2>
{
    T x{}, y{};

    // Any index but 0 selects y, so an index past the end reads or writes the last component.
    constexpr T& operator[](size_t i) noexcept { return i == 0 ? x : y; }
    constexpr const T& operator[](size_t i) const noexcept { return i == 0 ? x : y; }
};

template <class T>
struct Vector<T, 3>
{
    T x{}, y{}, z{};

    // Index 0 is x, 1 is y, and anything else is z.
    constexpr T& operator[](size_t i) noexcept { return i == 0 ? x : i == 1 ? y : z; }
    constexpr const T& operator[](size_t i) const noexcept { return i == 0 ? x : i == 1 ? y : z; }
};

template <class T>
struct Vector<T, 4>
{
    T x{}, y{}, z{}, w{};

    constexpr T& operator[](size_t i) noexcept { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    constexpr const T& operator[](size_t i) const noexcept
    {
        return i == 0 ? x : i == 1 ? y : i == 2 ? z : w;
    }
};

template <class T, int N>
constexpr bool operator==(const Vector<T, N>& a, const Vector<T, N>& b) noexcept
{
    // Compares with == per component, so a NaN component makes two vectors unequal, even a vector
    // compared with itself.
    for (size_t i = 0; i < N; ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

template <class T, int N>
constexpr bool operator!=(const Vector<T, N>& a, const Vector<T, N>& b) noexcept
{
    return !(a == b);
}

// The left operand is taken by value, changed in place and returned as the result.
template <class T, int N>
constexpr Vector<T, N> operator+(Vector<T, N> a, const Vector<T, N>& b) noexcept
{
    for (size_t i = 0; i < N; ++i)
        a[i] = a[i] + b[i];
    return a;
}

template <class T, int N>
constexpr Vector<T, N> operator-(Vector<T, N> a, const Vector<T, N>& b) noexcept
{
    for (size_t i = 0; i < N; ++i)
        a[i] = a[i] - b[i];
    return a;
}

template <class T, int N>
constexpr Vector<T, N> operator*(Vector<T, N> a, T s) noexcept
{
    for (size_t i = 0; i < N; ++i)
        a[i] = a[i] * s;
    return a;
}

template <class T, int N>
constexpr Vector<T, N> operator*(T s, const Vector<T, N>& a) noexcept
{
    return a * s;
}

template <class T, int N>
constexpr Vector<T, N>& operator+=(Vector<T, N>& a, const Vector<T, N>& b) noexcept
{
    // Built on the binary operator, so it follows the same rules as + and -.
    return a = a + b;
}

template <class T, int N>
constexpr Vector<T, N>& operator-=(Vector<T, N>& a, const Vector<T, N>& b) noexcept
{
    return a = a - b;
}

using vec2i = Vector<int, 2>;
using vec2f = Vector<float, 2>;
using vec3f = Vector<float, 3>;
using vec4f = Vector<float, 4>;

} // namespace vek
