// An image made in code rather than read: the sample and icon generators
// paint their pixels into it.
#pragma once

#include <cstdint>

namespace draxl {

class TPNGObject;

// Makes image an RGBA 8-bit image of the given size, every pixel clear black,
// with the chunks a written file needs.
void MakeBlankRgba(TPNGObject& image, int32_t width, int32_t height);

}  // namespace draxl
