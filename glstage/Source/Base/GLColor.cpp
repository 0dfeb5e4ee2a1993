/*
 * Holds engine colours and their change notes: setters store the RGBA singles and call
 * NotifyChange, which first tells an owner that takes notes and then runs the value-object path.
 * The file also converts windowing-library colours to vectors and keeps the 25-entry system-colour
 * table that InitGLColor fills.
 */
#include "glstage/Source/Base/GLColor.h"

#include <cmath>

bool vUseDefaultColorSets = false;

namespace {

std::array<TVector, 25> g_systemColors{};

}  // namespace

TGLColor::TGLColor(TPersistent* owner) : TGLUpdateAbleObject(owner) { Initialize(TVector{0, 0, 0, 1}); }

TGLColor::TGLColor(TPersistent* owner, const TVector& color, TNotifyEvent changeEvent)
    : TGLUpdateAbleObject(owner) {
  Initialize(color);
  ChangedEvent = std::move(changeEvent);
}

void TGLColor::Initialize(const TVector& color) {
  color_ = color;
  // A default is kept only when vUseDefaultColorSets is set; without one, ColorStored is always
  // true.
  if (vUseDefaultColorSets) defaultColor_ = std::make_unique<TVector>(color);
}

void TGLColor::SetColor(const TVector& color) {
  // Unlike the single-component setters, this notifies even when the value is unchanged.
  color_ = color;
  NotifyChange(this);
}

void TGLColor::SetComponent(float& component, float value) {
  const float old = component;
  component = value;
  // A NaN on either side means no note; for example, 0.5 to 0.5 is silent, while 0.5 to 0.7
  // notifies.
  if (!std::isnan(old) && !std::isnan(value) && old != value) NotifyChange(this);
}

void TGLColor::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TGLColor*>(source)) {
    color_ = other->color_;
    NotifyChange(this);
  } else {
    TGLUpdateAbleObject::Assign(source);
  }
}

void TGLColor::NotifyChange(TObject* sender) {
  // An owner that is itself an updatable object hears of the change twice: here and through the
  // value object's own path.
  if (auto* target = dynamic_cast<IChangeNotifiable*>(Owner())) target->NotifyChange(this);
  TGLUpdateAbleObject::NotifyChange(sender);
}

bool TGLColor::ColorStored() const { return defaultColor_ == nullptr || !VectorEquals(*defaultColor_, color_); }

void TGLColor::WriteColor(TStream* stream) const { stream->WriteBuffer(&color_, sizeof(color_)); }

void TGLColor::ReadColor(TStream* stream) { stream->ReadBuffer(&color_, sizeof(color_)); }

TVector ConvertWinColor(TColor color, float alpha) {
  constexpr long double kScale = 1.0L / 255;
  const TColor rgb = ColorToRGB(color);
  // Each byte is scaled by 1/255 in long double; for example, a red byte of 255 gives 1.0 and 128
  // gives about 0.502.
  return TVector{static_cast<float>(GetRValue(rgb) * kScale), static_cast<float>(GetGValue(rgb) * kScale),
                 static_cast<float>(GetBValue(rgb) * kScale), alpha};
}

const std::array<TVector, 25>& GLSystemColors() { return g_systemColors; }

void InitGLColor() {
  for (int i = 0; i < 25; ++i) {
    // Entries 1 and 13 name the system colours of the low bytes 0xF5 and 0xF3.
    const TColor value = i == 1 ? -11 : i == 13 ? -13 : static_cast<TColor>(0xFF000000u + static_cast<uint32_t>(i));
    g_systemColors[static_cast<size_t>(i)] = ConvertWinColor(value, 1);
  }
}
