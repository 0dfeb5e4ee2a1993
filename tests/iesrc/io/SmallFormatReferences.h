#pragma once
// What the reference decoders make of a file, computed at test time, beside what our I/O
// component loads from it: Pillow's decode, ImageMagick's decode (with the options a test gives)
// and LoadFromFile's picture, each as RGBA rows, top row first. Header-only.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "iesrc/io/roradirio.h"

namespace pelutest {

struct TRgbaPicture {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Rgba;
  std::string Error;  // why there is no picture
  const uint8_t* Pixel(int x, int y) const { return Rgba.data() + (static_cast<size_t>(y) * Width + x) * 4; }
};

inline std::string Quoted(const std::string& s) { return "'" + s + "'"; }

inline std::string BytesOfFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// A PAM of 1 to 4 channels (grey, grey and alpha, RGB, RGBA) as RGBA.
inline TRgbaPicture ReadPam(const std::string& file) {
  TRgbaPicture p;
  const std::string bytes = BytesOfFile(file);
  const size_t end = bytes.find("ENDHDR\n");
  if (bytes.rfind("P7\n", 0) != 0 || end == std::string::npos) {
    p.Error = "no PAM in " + file;
    return p;
  }
  std::istringstream header(bytes.substr(3, end - 3));
  std::string key;
  int depth = 0, maxval = 0;
  while (header >> key) {
    if (key == "WIDTH") header >> p.Width;
    else if (key == "HEIGHT") header >> p.Height;
    else if (key == "DEPTH") header >> depth;
    else if (key == "MAXVAL") header >> maxval;
    else header.ignore(1 << 10, '\n');
  }
  const size_t pixels = static_cast<size_t>(p.Width) * p.Height;
  const char* data = bytes.data() + end + 7;
  if (depth < 1 || depth > 4 || maxval != 255 || bytes.size() - end - 7 < pixels * depth) {
    p.Error = "unexpected PAM layout in " + file;
    return p;
  }
  p.Rgba.resize(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    const auto* s = reinterpret_cast<const uint8_t*>(data) + i * depth;
    uint8_t* o = p.Rgba.data() + i * 4;
    const bool grey = depth <= 2;
    o[0] = s[0];
    o[1] = grey ? s[0] : s[1];
    o[2] = grey ? s[0] : s[2];
    o[3] = depth == 2 ? s[1] : depth == 4 ? s[3] : 255;
  }
  return p;
}

// Pillow's decodes of the files (the first frame of each), in one run of Python; a file Pillow
// refuses gives a picture with Error set.
inline std::vector<TRgbaPicture> PillowDecodeAll(const std::vector<std::string>& files, const TempDir& scratch) {
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "for i, name in enumerate(sys.argv[2:]):\n"
      "    try:\n"
      "        im = Image.open(name); im.load(); im = im.convert('RGBA')\n"
      "    except Exception as e:\n"
      "        open('%s/pillow-%d.txt' % (sys.argv[1], i), 'w').write(repr(e)); continue\n"
      "    with open('%s/pillow-%d.pam' % (sys.argv[1], i), 'wb') as f:\n"
      "        f.write(b'P7\\nWIDTH %d\\nHEIGHT %d\\n' % im.size)\n"
      "        f.write(b'DEPTH 4\\nMAXVAL 255\\nTUPLTYPE RGB_ALPHA\\nENDHDR\\n')\n"
      "        f.write(im.tobytes())\n";
  WriteBytes(scratch.file("pillow_decode.py"), script);
  std::string command = std::string(PELU_TEST_PYTHON) + " " + Quoted(scratch.file("pillow_decode.py")) + " " +
                        Quoted(scratch.path().string());
  for (size_t i = 0; i < files.size(); ++i) {
    std::remove(scratch.file("pillow-" + std::to_string(i) + ".pam").c_str());
    command += " " + Quoted(files[i]);
  }
  std::string output;
  const int status = RunCommand(command, &output);
  std::vector<TRgbaPicture> pictures(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string n = std::to_string(i);
    if (status != 0) {
      pictures[i].Error = "Pillow: " + output;
    } else if (std::ifstream(scratch.file("pillow-" + n + ".pam")).good()) {
      pictures[i] = ReadPam(scratch.file("pillow-" + n + ".pam"));
    } else {
      pictures[i].Error = "Pillow: " + BytesOfFile(scratch.file("pillow-" + n + ".txt"));
    }
  }
  return pictures;
}

inline TRgbaPicture PillowDecode(const std::string& file, const TempDir& scratch) {
  return PillowDecodeAll({file}, scratch)[0];
}

// ImageMagick's decodes, in one run: convert <files> <options> -depth 8 +adjoin pam:magick-%d.
// Every file must give one picture (a file of several frames takes more than its place).
inline std::vector<TRgbaPicture> MagickDecodeAll(const std::vector<std::string>& files, const std::string& options,
                                                 const TempDir& scratch) {
  std::string command = "convert";
  for (size_t i = 0; i < files.size(); ++i) {
    std::remove(scratch.file("magick-" + std::to_string(i) + ".pam").c_str());
    command += " " + Quoted(files[i]);
  }
  command += " " + options + " -depth 8 +adjoin pam:" + Quoted(scratch.file("magick-%d.pam"));
  std::string output;
  const int status = RunCommand(command, &output);
  std::vector<TRgbaPicture> pictures(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (status != 0) {
      pictures[i].Error = "ImageMagick: " + output;
    } else {
      pictures[i] = ReadPam(scratch.file("magick-" + std::to_string(i) + ".pam"));
    }
  }
  return pictures;
}

inline TRgbaPicture MagickDecode(const std::string& file, const std::string& options, const TempDir& scratch) {
  return MagickDecodeAll({file}, options, scratch)[0];
}

// The picture LoadFromFile gives (alpha 255 without an alpha channel); Error set when it aborts.
inline TRgbaPicture LoadedByIO(const std::string& file, int32_t gifIndex = 0, TIEPixelFormat* format = nullptr) {
  TRgbaPicture p;
  TIEBitmap target;
  TRoradIrIO io(nullptr);
  io.AttachedIEBitmap(&target);
  io.Params().GIF_ImageIndex = gifIndex;
  io.LoadFromFile(file);
  if (io.Aborting()) {
    p.Error = "LoadFromFile: " + io.LastError();
    return p;
  }
  if (format) *format = target.PixelFormat();
  p.Width = target.Width();
  p.Height = target.Height();
  p.Rgba.reserve(static_cast<size_t>(p.Width) * p.Height * 4);
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x) {
      const TIEColorTriple c = target.GetPixelAsRGB(x, y);
      p.Rgba.insert(p.Rgba.end(), {c.r, c.g, c.b, target.HasAlphaChannel() ? target.GetAlpha(x, y) : uint8_t{255}});
    }
  return p;
}

// The largest difference of a channel, alpha included, over the pixels that are not transparent
// in both pictures (the colour under alpha 0 is nobody's); -1 when the sizes differ or either
// has no picture.
inline int LargestDifference(const TRgbaPicture& a, const TRgbaPicture& b) {
  if (a.Rgba.empty() || b.Rgba.empty()) return -1;
  if (a.Width != b.Width || a.Height != b.Height || a.Rgba.size() != b.Rgba.size()) return -1;
  int largest = 0;
  for (size_t i = 0; i < a.Rgba.size(); i += 4) {
    if (a.Rgba[i + 3] == 0 && b.Rgba[i + 3] == 0) continue;
    for (int c = 0; c < 4; ++c) largest = std::max(largest, std::abs(a.Rgba[i + c] - b.Rgba[i + c]));
  }
  return largest;
}

}  // namespace pelutest
