#include "nemra/dsp/window.h"

#include <cmath>

#include "nemra/dsp/trig.h"

namespace nemra {

namespace {

// Modified Bessel function of the first kind, order 0, from its power series.
double besselI0(double z) noexcept
{
    const double half = z * 0.5;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 32; ++k)
    {
        term = term * half / k;
        sum += term * term;
    }
    return sum;
}

// a0 - a1 cos x + a2 cos 2x - a3 cos 3x, x = 2 pi n / N.
double cosineSum4(int n, int N, double a0, double a1, double a2, double a3) noexcept
{
    const int64_t t = n;
    return a0 - a1 * cosOfTurn(t, N) + a2 * cosOfTurn(2 * t, N) - a3 * cosOfTurn(3 * t, N);
}

} // namespace

double evalWindowInternal(WindowDesc desc, int n, int N) noexcept
{
    if (N == 0)
        return 1.0;
    // The angle 2 pi n / N is reduced exactly from n and N (see cosOfTurn), so the cosines do not
    // depend on the x87 precision of the build or on the C library.
    const int64_t t = n;
    switch (desc.shape)
    {
        case bartlett:
        {
            const double half = N / 2.0;
            return 1.0 - std::fabs(n - half) / half;
        }
        case hann:
            return 0.5 - 0.5 * cosOfTurn(t, N);
        case hamming:
            return 0.54 - 0.46 * cosOfTurn(t, N);
        case nuttall:
            return cosineSum4(n, N, 0.355768, 0.487396, 0.144232, 0.012604);
        case blackmanNuttall:
            return cosineSum4(n, N, 0.3635819, 0.4891775, 0.1365995, 0.0106411);
        case blackmanHarris:
            return cosineSum4(n, N, 0.35875, 0.48829, 0.14128, 0.01168);
        case flatTop:
            return 1.0 - 1.93 * cosOfTurn(t, N) + 1.29 * cosOfTurn(2 * t, N) - 0.388 * cosOfTurn(3 * t, N)
                   + 0.028 * cosOfTurn(4 * t, N);
        case kaiser:
        {
            const double pa = 3.14159265358979323846 * static_cast<double>(desc.param);
            const double r = 2.0 * n / N - 1.0;
            const double inside = 1.0 - r * r;
            return besselI0(pa * std::sqrt(inside > 0.0 ? inside : 0.0)) / besselI0(pa);
        }
        case rectangle:
        default:
            return 1.0;
    }
}

void Window::initialize(WindowDesc desc, int size) noexcept
{
    if (size < 0)
        size = 0;
    _table.resize(static_cast<size_t>(size));
    float* w = _table.ptr();
    switch (desc.symmetry)
    {
        case symmetric:
            for (int i = 0; i < size; ++i)
                w[i] = static_cast<float>(evalWindowInternal(desc, i, size - 1));
            break;
        case shifted:
            if (size > 0)
                w[0] = static_cast<float>(evalWindowInternal(desc, size - 1, size));
            for (int i = 1; i < size; ++i)
                w[i] = static_cast<float>(evalWindowInternal(desc, i + 1, size));
            break;
        case periodic:
        default:
            for (int i = 0; i < size; ++i)
                w[i] = static_cast<float>(evalWindowInternal(desc, i, size));
            break;
    }
}

} // namespace nemra
