#pragma once
// Conversion of metafiles into SVG; shared by the files of the Metafile unit only.
#include <cstddef>
#include <cstdint>
#include <string>

namespace graphics_detail {

struct MetafileSvg {
  std::string Svg;
  // The part of the SVG's user space that the picture covers.
  double ViewWidth = 0, ViewHeight = 0;
  // libwmf's own size of the picture at 96 DPI (WMF only).
  int DisplayWidth = 0, DisplayHeight = 0;
};

// False when the library refuses the data or runs out of its memory budget.
bool WmfToSvg(const uint8_t* data, size_t size, MetafileSvg& out);
bool EmfToSvg(const uint8_t* data, size_t size, MetafileSvg& out);

}  // namespace graphics_detail
