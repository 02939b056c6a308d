// PNG pictures of what the host saw (screenshots of the editor window).

#include "editorwindow.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include "hosttool.h"

namespace vh {

// Gives an empty vector when a side is not positive or the buffer holds fewer than width × height
// × 4 bytes; a 3 × 2 picture needs at least 24.
std::vector<uint8_t> encodePng(const std::vector<uint8_t>& rgba, int width, int height)
{
    std::vector<uint8_t> png;
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        return png;
    // The encoder may call this several times, each with the next piece of the PNG stream, which
    // is added to the end of `png`.
    auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        const auto* bytes = static_cast<const uint8_t*>(data);
        out->insert(out->end(), bytes, bytes + size);
    };
    // Clears partial output so an empty result always means failure.
    if (stbi_write_png_to_func(append, &png, width, height, 4, rgba.data(), width * 4) == 0)
        png.clear();
    return png;
}

bool writePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height, std::string& error)
{
    const std::vector<uint8_t> png = encodePng(rgba, width, height);
    // Empty covers both bad input and an encoder failure.
    if (png.empty())
    {
        error = "nothing to write to " + path;
        return false;
    }
    return hosttool::writeFileSafely(path, png.data(), png.size(), error);
}

} // namespace vh
