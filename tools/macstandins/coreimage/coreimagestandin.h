#pragma once
// Core Image stand-in: CIImage made from bitmap data and a CIContext that draws into a surface of
// the tests (top-down rows, RGBA in memory order), the way a view's backing store receives it.

#include <cstdint>
#include <string>
#include <vector>

#include "objc/objcstandin.h"

namespace standin::coreimage {

struct Surface
{
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xAABBGGRR, row 0 at the top
    std::vector<std::string> draws; // "inRect fromRect" of each drawImage:inRect:fromRect:
    std::string lastImage;          // "format bytesPerRow width height colorSpace"
};

// A new autoreleased CIContext drawing into the surface (which must outlive it).
id makeContext(Surface* surface);

} // namespace standin::coreimage
