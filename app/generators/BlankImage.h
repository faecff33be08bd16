// An image made in code rather than read: the sample and icon generators
// paint their pixels into it.
#pragma once

#include <cstdint>
#include <functional>

namespace draxl {

class TPNGObject;

// Makes image an RGBA 8-bit image of the given size, every pixel clear black,
// with the chunks a written file needs.
void MakeBlankRgba(TPNGObject& image, int32_t width, int32_t height);

// The whole of a generator program: a blank RGBA image of the given size,
// filled by paint and saved at the strongest level to fileName. Returns the
// exit status: 0, or 1 for an error (on stderr).
int PaintImageFile(const char* fileName, int32_t width, int32_t height,
                   const std::function<void(TPNGObject&)>& paint);

}  // namespace draxl
