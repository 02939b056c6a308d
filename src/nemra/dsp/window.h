#pragma once
// Tables of the standard window functions.

#include <cstddef>
#include <cstdint>

#include "nemra/core/vec.h"

namespace nemra {

// Any other value behaves as the rectangle.
enum WindowShape : int32_t
{
    rectangle = 0,
    bartlett = 1,
    hann = 2,
    hamming = 3,
    nuttall = 4,
    blackmanNuttall = 5,
    blackmanHarris = 6,
    flatTop = 7,
    kaiser = 8,
};

enum WindowSymmetry : int32_t
{
    periodic = 0, // the window of length size + 1 less its last sample (spectral analysis)
    shifted = 1,  // the periodic window advanced by one sample
    symmetric = 2 // first and last values equal (filter design)
};

struct WindowDesc
{
    WindowShape shape = rectangle;
    WindowSymmetry symmetry = periodic;
    float param = 0.0f; // Kaiser's alpha; unused by the other shapes
};

// The window value at sample n of a window of length parameter N (cycle of N samples).
// N = 0 (a symmetric window of one sample) gives 1.
double evalWindowInternal(WindowDesc desc, int n, int N) noexcept;

// A window table, one float per sample.
class Window
{
public:
    Window() noexcept = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Resizes the table to size values and fills it. Allocates: not for the audio thread.
    void initialize(WindowDesc desc, int size) noexcept;

    int length() const noexcept { return static_cast<int>(_table.length()); }
    const float* ptr() const noexcept { return _table.ptr(); }
    float operator[](int i) const noexcept { return _table[static_cast<size_t>(i)]; }

private:
    Vec<float> _table;
};

} // namespace nemra
