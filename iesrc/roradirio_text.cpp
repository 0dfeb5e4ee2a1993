// Text export of an image: its encoding as a constant declaration, a list of bytes or base64
// lines, or the picture itself drawn in characters.
#include <algorithm>
#include <sstream>

#include "iesrc/iecodec.h"
#include "iesrc/roradirio.h"

namespace {

std::string Hex2(uint8_t byte) { return IntToHexAnsi(byte, 2); }

// The lines of kind 0 (a constant declaration) or 1 (a list of "0x" items); `bytes` holds at least
// one byte.
void WriteByteList(std::ostream& text, const std::vector<uint8_t>& bytes, const std::string& name,
                   bool declaration) {
  const std::string sizeName = name + "_Size";
  const std::string prefix = declaration ? "$" : "0x";
  const std::string indent = declaration ? "    " : "";
  if (declaration) {
    text << "const\n";
    text << "  " << sizeName << " = " << bytes.size() << ";\n";
    text << "  " << name << " : array [0.." << sizeName << "-1] of byte = (\n";
  } else {
    text << "\\\\ Size=" << bytes.size() << '\n';
  }
  std::string line;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    line += prefix + Hex2(bytes[i]) + ",";
    if (line.size() > 70) {
      text << indent << line << '\n';
      line.clear();
    }
  }
  text << indent << line << prefix << Hex2(bytes.back()) << (declaration ? ");" : "") << '\n';
}

// One line per row of "W@#*+:., ", darkest first, by the grey level of each pixel.
void WriteCharacterArt(std::ostream& text, TIEBitmap* bitmap) {
  static constexpr char kShades[] = "W@#*+:., ";
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  TIEAccessModeGuard guard(bitmap, iedRead);
  std::string line(static_cast<size_t>(width), ' ');
  for (int32_t y = 0; y < height; ++y) {
    const auto* row = static_cast<const uint8_t*>(bitmap->GetScanLine(y));
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + 3 * x;
      const int32_t grey = (p[2] * GrayWeightRed + p[1] * GrayWeightGreen + p[0] * GrayWeightBlue) / 100;
      // Trunc(g / 255 x 9) in integers; 255 alone reaches 9, the blank like 254.
      const int32_t index = std::min(grey * 9 / 255, 8);
      line[static_cast<size_t>(x)] = kShades[index];
    }
    text << line << '\n';
  }
}

}  // namespace

void TRoradIrIO::SaveImageAsText(const std::string& fileName, TIEFormatId formatId, int32_t kind) {
  std::ostringstream text;
  if (kind >= 0 && kind <= 2) {
    TMemoryStream encoded;
    SaveToStreamFormat(&encoded, formatId);
    encoded.SetPosition(0);
    const int64_t n = encoded.Size();
    std::string name = fileName;
    if (const size_t dot = name.find('.'); dot != std::string::npos) name[dot] = '_';
    if (kind == 2) {
      WriteStreamAsBase64Lines(&encoded, text, 76);
    } else {
      // Nothing to list: the last item would be a byte that is not there.
      if (n <= 0) {
        aborting_ = true;
        return;
      }
      std::vector<uint8_t> bytes(static_cast<size_t>(n));
      encoded.ReadBuffer(bytes.data(), n);
      WriteByteList(text, bytes, name, kind == 0);
    }
  } else if (kind == 3 && CheckTargetBitmap({ie24RGB})) {
    WriteCharacterArt(text, target_);
  }
  const std::string content = text.str();
  TIEWideFileStream file(fileName, 0xFFFF);
  if (!content.empty()) file.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  params_->FileName = fileName;
}
