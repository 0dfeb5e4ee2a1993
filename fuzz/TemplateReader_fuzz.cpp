// Feeds arbitrary text to DetectTemplateType and to the template reader of each of the five kinds.
// Every outcome must be a type of 0..5 and a result of 0 or -1; an accepted file leaves every
// point of the model inside the coordinate range.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "editor/uSculptedPeluBase.h"
#include "editor/uSculptedPeluHalfCylinder.h"
#include "editor/uSculptedPeluHalfSphere.h"
#include "editor/uSculptedPeluNormal.h"
#include "editor/uSculptedPeluPlane.h"
#include "editor/uSculptedPeluPlane2.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"

namespace {

const TemplateKind* const kKinds[] = {&uSculptedPeluNormal::kTemplate, &uSculptedPeluPlane::kTemplate,
                                      &uSculptedPeluPlane2::kTemplate, &uSculptedPeluHalfCylinder::kTemplate,
                                      &uSculptedPeluHalfSphere::kTemplate};

bool InRange(double v) { return v >= -1.0 && v <= kMaxCoord; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The file forms refuse anything bigger before reading it.
  if (size > static_cast<size_t>(kMaxTemplateBytes)) return 0;
  static const std::unique_ptr<SculptModel> model = NewSculptModel();
  static TBitmap heights(256, 256, pf24bit);

  TStringStream stream(std::string(reinterpret_cast<const char*>(data), size));
  TStringList lines;
  lines.LoadFromStream(&stream);
  const int32_t type = DetectTemplateType(lines);
  if (type < 0 || type > 5) __builtin_trap();

  for (const TemplateKind* kind : kKinds) {
    const int32_t result = ReadTemplate(*kind, lines, *model, &heights);
    if (result == -1) continue;
    if (result != 0) __builtin_trap();
    const SculptModel& m = *model;
    if (m.Cols < 5 || m.Cols > kSculptCapacity || m.Rows < 5 || m.Rows > kSculptCapacity) __builtin_trap();
    for (int c = 0; c < m.Cols; ++c)
      for (int r = 0; r < m.Rows; ++r) {
        const SculptPoint& p = m.Points[c][r];
        if (!InRange(p.X) || !InRange(p.Y) || !InRange(p.Z)) __builtin_trap();
      }
  }
  return 0;
}
