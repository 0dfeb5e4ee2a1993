#pragma once
// Colours of the engine: RGBA singles (0..1) that tell their owner of real changes, and the
// conversion from the windowing library's colour values.
#include <array>
#include <memory>

#include "glstage/Source/Base/BaseClasses.h"
#include "glstage/Source/Base/VectorGeometry.h"
#include "platform/graphics/Colors.h"

// When set, colours remember their initial value and store themselves only when changed. False,
// and set by nothing in this program.
extern bool vUseDefaultColorSets;

class TGLColor : public TGLUpdateAbleObject {
  PELU_CLASS(TGLColor, TGLUpdateAbleObject)

 public:
  // Opaque black, set without notification.
  explicit TGLColor(TPersistent* owner);
  // The colour set without notification; `changeEvent` becomes ChangedEvent.
  TGLColor(TPersistent* owner, const TVector& color, TNotifyEvent changeEvent = nullptr);

  const TVector& Color() const { return color_; }
  // All four components; the owner is told.
  void SetColor(const TVector& color);
  // The colour := value without notification.
  void Initialize(const TVector& color);
  const float* AsAddress() const { return color_.data(); }

  float Red() const { return color_.X; }
  float Green() const { return color_.Y; }
  float Blue() const { return color_.Z; }
  float Alpha() const { return color_.W; }
  // The component is stored; the owner is told only when it differs numerically from the old one
  // (a non-number on either side is no difference).
  void SetRed(float value) { SetComponent(color_.X, value); }
  void SetGreen(float value) { SetComponent(color_.Y, value); }
  void SetBlue(float value) { SetComponent(color_.Z, value); }
  void SetAlpha(float value) { SetComponent(color_.W, value); }

  // From another colour: the four components, and the owner is told.
  void Assign(const TPersistent* source) override;
  // An owner that takes change notes hears of it first; then as any value object.
  void NotifyChange(TObject* sender) override;

  // The stored "Color" property: the 16 bytes of the four singles.
  bool ColorStored() const;
  void WriteColor(TStream* stream) const;
  void ReadColor(TStream* stream);

 private:
  void SetComponent(float& component, float value);

  TVector color_{0, 0, 0, 1};
  std::unique_ptr<TVector> defaultColor_;
};

// A windowing-library colour value as RGBA: red from the low byte, green the second, blue the
// third, each times 1/255; system colours (top bit set) through the fixed system-colour table.
TVector ConvertWinColor(TColor color, float alpha = 1);

// The 25 system colours as vectors (alpha 1), filled at engine start-up.
const std::array<TVector, 25>& GLSystemColors();
void InitGLColor();
