#pragma once
// Windows metafiles (with or without the placeable header) and enhanced metafiles as pictures.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

// A metafile kept as its bytes and drawn through an SVG rendering of it: libwmf turns a WMF and
// libemf2svg an EMF into SVG, which QtSvg draws. The drawing is an approximation of GDI's; the
// size and which pixels are drawn at all are exact. A pixel belongs to a figure when the figure
// covers at least half of it (GDI does not antialias).
class TMetafile : public TGraphic {
  PELU_CLASS(TMetafile, TGraphic)

 public:
  TMetafile() = default;

  // Pixels at 96 DPI: the placeable box at its units per inch, the EMF frame, or for a WMF
  // without placeable header the box libwmf finds by playing it. Setting a side stretches the
  // drawing to it.
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void SetWidth(int width) override;
  void SetHeight(int height) override;
  bool Empty() const override { return data_.empty() || TGraphic::Empty(); }
  // True for an enhanced metafile (EMF).
  bool Enhanced() const { return enhanced_; }

  // EInvalidGraphic "Metafile is not valid" for data that is neither kind or that the converter
  // refuses; the metafile stays as it was then.
  void LoadFromFile(const std::string& fileName) override;
  void SaveToFile(const std::string& fileName) const override;
  // Reads the size the metafile's header gives (no more than the stream holds).
  void LoadFromStream(TStream* stream) override;
  void SaveToStream(TStream* stream) const override;
  void LoadFromBytes(const uint8_t* data, size_t size);
  const std::vector<uint8_t>& Bytes() const { return data_; }

  void Assign(const TPersistent* source) override;

  // Longest metafile accepted, in bytes.
  static constexpr size_t MaxBytes = size_t{64} << 20;

 protected:
  void DrawOn(TCanvas& canvas, const TRect& source, const TRect& dest) const override;

 private:
  std::vector<uint8_t> data_;
  std::string svg_;
  double viewWidth_ = 0, viewHeight_ = 0;  // the SVG's user space that the picture covers
  bool enhanced_ = false;
  int width_ = 0, height_ = 0;
};
