#pragma once
// Four small frame pictures built into the library, each with the inner rectangle meant to hold
// another image. Start-up builds the list PresetImages; shutdown frees it (not the pictures).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/Graphics.h"

constexpr int PresetImageCount = 4;

// A built-in picture's bytes (compiled in from iesrc/core/presets by GeneratePresetImages.cmake).
struct TIEPresetPicture {
  const uint8_t* Data;
  int32_t Size;
};
extern const TIEPresetPicture PresetPictures[PresetImageCount];

class TIEPresetImage {
 public:
  int32_t DataSize = 0;
  // The picture's bytes: constant data, not owned.
  const uint8_t* Data = nullptr;
  // Format id of the picture (8, PNG).
  int32_t Format = 8;
  // Inner rectangle in picture pixels.
  TRect Inner;
};

// Null before start-up and after shutdown.
extern std::vector<std::unique_ptr<TIEPresetImage>>* PresetImages;

void PresetImagesInit();
void PresetImagesFinal();
