// Images made of some of another image's pixels: the part of it a view shows,
// or the whole of it reduced as a view draws it reduced. The threshold then
// costs what the view shows rather than what the image holds.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace draxl {

class TPNGObject;

// Makes shell a copy of source's chunks and settings with 1 x 1 pixels: what
// images of other sizes in the same format are made from, without copying
// source's planes. An empty source, or one without planes, leaves it empty.
void MakeImageShell(const TPNGObject& source, TPNGObject& shell);

// Makes part an image in shell's format of columns.size() x rows.size()
// pixels (its planes reused when it had that format and size already) whose
// pixel (x, y) is source's pixel (columns[x], rows[y]). source must be in
// shell's format, every column and row inside it, and neither list empty.
void SamplePixels(const TPNGObject& source, const TPNGObject& shell,
                  std::span<const int32_t> columns, std::span<const int32_t> rows,
                  TPNGObject& part);

// The image pixels that view pixels first to last - 1 of an image of
// imageSize pixels drawn extent (at most imageSize) pixels long show: at a
// reduction the pixel whose centre is nearest, as drawing takes it.
std::vector<int32_t> ShownPixels(int32_t imageSize, int32_t extent, int32_t first, int32_t last);

}  // namespace draxl
