#pragma once
// Core Graphics stand-in: colour spaces, data providers, images and bitmap contexts whose drawing
// applies the context's transform, so tests see what a window really put on the screen.

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
struct CGColorSpaceStandin;
struct CGDataProviderStandin;
struct CGImageStandin;
struct CGContextStandin;
}

namespace standin::coregraphics {

// A context over a top-down surface of w x h pixels (RGBA in memory order), whose user space starts
// as the surface's (origin top left, y down), as in a compositing view's draw event.
CGContextStandin* makeContext(int width, int height);
void destroyContext(CGContextStandin* context);
// Pixel (x, y) of the surface as 0xAABBGGRR (red in the low byte); untouched pixels are 0.
uint32_t pixel(CGContextStandin* context, int x, int y);
// The transform kept and given back around a draw event, as the view system does for each one.
void saveState(CGContextStandin* context);
void restoreState(CGContextStandin* context);
int contextWidth(CGContextStandin* context);
int contextHeight(CGContextStandin* context);
// The calls made on the context, e.g. "translate 0 300", "scale 1 -1", "draw 0 0 400 300".
std::vector<std::string> contextCalls(CGContextStandin* context);

std::string colorSpaceName(CGColorSpaceStandin* space);
// Colour spaces, data providers and images that are alive.
long liveObjects();
// The last image made: its parameters as "w h bpc bpp bpr info interpolate intent".
std::string lastImageParameters();

} // namespace standin::coregraphics
