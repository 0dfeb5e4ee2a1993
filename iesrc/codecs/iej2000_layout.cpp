// JPEG 2000: which components make the picture and on which grid: the palette and channel
// definitions as OpenJPEG applies them, each channel typed colour or opacity by its definition,
// the colour space from the JP2 colour box or the components themselves.
#include <algorithm>

#include "iesrc/codecs/iej2000_private.h"

namespace {

// Channel definitions as OpenJPEG applies them: a colour channel associated with another
// position trades places with it. Gives, per position afterwards, the channel that lands there.
// OpenJPEG's own opacity flags can end on the wrong component after such trades; the types are
// taken from the definitions of the channels themselves instead (ChannelType).
std::vector<size_t> ChannelOrder(const std::vector<TJP2Boxes::TChannel>& channels, size_t n) {
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::vector<TJP2Boxes::TChannel> info = channels;
  for (size_t i = 0; i < info.size(); ++i) {
    const uint32_t cn = info[i].Index, asoc = info[i].Association;
    if (cn >= n || asoc == 0 || asoc == 65535 || asoc - 1 >= n) continue;
    const uint32_t acn = asoc - 1;
    if (cn != acn && info[i].Type == 0) {
      std::swap(order[cn], order[acn]);
      for (size_t j = i + 1; j < info.size(); ++j) {
        if (info[j].Index == cn) {
          info[j].Index = static_cast<uint16_t>(acn);
        } else if (info[j].Index == acn) {
          info[j].Index = static_cast<uint16_t>(cn);
        }
      }
    }
  }
  return order;
}

// The type the definitions give a channel: 0 colour, 1 and 2 opacity, 65535 neither.
uint32_t ChannelType(const std::vector<TJP2Boxes::TChannel>& channels, size_t channel) {
  for (const TJP2Boxes::TChannel& c : channels) {
    if (c.Index == channel) return c.Type;
  }
  return 65535;
}

// Planes in the order OpenJPEG leaves them (`reorder`: move them there first), typed by their
// channel definitions.
void ApplyChannels(const std::vector<TJP2Boxes::TChannel>& channels, std::vector<TJ2KPlane>& planes, bool reorder) {
  const std::vector<size_t> order = ChannelOrder(channels, planes.size());
  if (reorder) {
    const std::vector<TJ2KPlane> before = planes;
    for (size_t i = 0; i < planes.size(); ++i) planes[i] = before[order[i]];
  }
  for (size_t i = 0; i < planes.size(); ++i) planes[i].Alpha = ChannelType(channels, order[i]);
}

}  // namespace

std::vector<TJ2KPlane> J2KPlannedPlanes(const TJ2KCodeStream& code, const TJP2Boxes* boxes) {
  const TJ2KSize& s = code.Size;
  std::vector<TJ2KPlane> planes;
  for (const TJ2KSize::TComponent& c : s.Components) {
    TJ2KPlane p;
    p.DX = c.DX;
    p.DY = c.DY;
    p.X0 = static_cast<uint32_t>(J2KCeilDiv(s.X0, c.DX));
    p.Y0 = static_cast<uint32_t>(J2KCeilDiv(s.Y0, c.DY));
    p.W = static_cast<uint32_t>(J2KSpan(s.X0, s.X1, c.DX));
    p.H = static_cast<uint32_t>(J2KSpan(s.Y0, s.Y1, c.DY));
    p.Precision = c.Precision;
    p.Signed = c.Signed;
    planes.push_back(p);
  }
  if (!boxes) return planes;
  // OpenJPEG applies a palette only together with its component mapping.
  if (boxes->HasPalette && !boxes->Mapping.empty()) {
    std::vector<TJ2KPlane> mapped;
    for (const TJP2Boxes::TMapping& m : boxes->Mapping) {
      if (m.Component >= planes.size() || m.Type > 1 || (m.Type == 1 && m.Column >= boxes->PaletteDepth.size())) {
        return planes;
      }
      TJ2KPlane p = planes[m.Component];
      if (m.Type == 1) {
        p.Precision = (boxes->PaletteDepth[m.Column] & 0x7Fu) + 1;
        p.Signed = (boxes->PaletteDepth[m.Column] & 0x80) != 0;
      }
      mapped.push_back(p);
    }
    planes = std::move(mapped);
  }
  if (boxes->HasChannels) ApplyChannels(boxes->Channels, planes, true);
  return planes;
}

std::vector<TJ2KPlane> J2KDecodedPlanes(const opj_image_t* image, const TJP2Boxes* boxes) {
  std::vector<TJ2KPlane> planes;
  for (uint32_t i = 0; i < image->numcomps; ++i) {
    const opj_image_comp_t& c = image->comps[i];
    TJ2KPlane p;
    p.DX = c.dx;
    p.DY = c.dy;
    p.X0 = c.x0;
    p.Y0 = c.y0;
    p.W = c.w;
    p.H = c.h;
    p.Precision = c.prec;
    p.Signed = c.sgnd != 0;
    p.Data = c.data;
    planes.push_back(p);
  }
  if (boxes && boxes->HasChannels) ApplyChannels(boxes->Channels, planes, false);
  return planes;
}

bool J2KChooseLayout(const std::vector<TJ2KPlane>& planes, const TJP2Boxes* boxes, const TJ2KSize& size,
                     TJ2KLayout& layout, std::string& why) {
  std::vector<int32_t> colour;
  int32_t alpha = -1;
  const int32_t n = static_cast<int32_t>(planes.size());
  if (boxes && boxes->HasChannels) {
    for (int32_t i = 0; i < n; ++i) {
      if (planes[i].Alpha == 0) colour.push_back(i);
      if ((planes[i].Alpha == 1 || planes[i].Alpha == 2) && alpha < 0) alpha = i;
    }
  } else {
    // Without channel definitions the second of two components, and the fourth of four, is
    // opacity, as the reference decoder writes them.
    for (int32_t i = 0; i < n; ++i) colour.push_back(i);
    if (n == 2) alpha = 1;
    if (n == 4) alpha = 3;
    if (alpha >= 0) colour.resize(static_cast<size_t>(alpha));
  }
  if (colour.empty()) return why = "no colour component", false;
  // The first colour box's enumerated space, as OpenJPEG takes it.
  const uint32_t enumerated = boxes && boxes->HasColour && boxes->Method == 1 ? boxes->EnumCS : 0;
  TJ2KSpace s = TJ2KSpace::RGB;
  switch (enumerated) {
    case 12: return why = "CMYK pictures are not read", false;
    case 14: s = TJ2KSpace::Lab; break;
    case 17: s = TJ2KSpace::Grey; break;
    case 18: s = TJ2KSpace::YCbCr; break;
    case 24: s = TJ2KSpace::EYCC; break;
    default: break;
  }
  // The reference decoder takes three components with subsampled chroma for YCC whatever else the
  // file says, unless it names a YCC or Lab space itself, but converts only a full-size first
  // component beside two others halved across, or across and down; any other subsampling, even
  // of all three alike, it leaves as the samples are.
  if ((s == TJ2KSpace::RGB || s == TJ2KSpace::Grey) && n == 3 && planes[0].DX == 1 && planes[0].DY == 1 &&
      planes[1].DX == 2 && planes[2].DX == 2 && planes[1].DY == planes[2].DY && planes[1].DY <= 2) {
    s = TJ2KSpace::YCbCr;
  }
  if (colour.size() < 3) s = TJ2KSpace::Grey;
  layout.Space = s;
  layout.Samples = s == TJ2KSpace::Grey ? 1 : 3;
  for (int32_t i = 0; i < layout.Samples; ++i) layout.Colour[i] = colour[static_cast<size_t>(i)];
  layout.Alpha = alpha;
  // The picture lies on the finest grid of the components it uses.
  layout.StepX = layout.StepY = UINT32_MAX;
  for (int32_t i = 0; i <= layout.Samples; ++i) {
    const int32_t index = i < layout.Samples ? layout.Colour[i] : alpha;
    if (index < 0) continue;
    const TJ2KPlane& p = planes[static_cast<size_t>(index)];
    if (p.Precision < 1 || p.Precision > 31) return why = "component precision " + std::to_string(p.Precision), false;
    if (p.DX == 0 || p.DY == 0 || p.W == 0 || p.H == 0) return why = "a component does not cover the picture", false;
    layout.StepX = std::min(layout.StepX, p.DX);
    layout.StepY = std::min(layout.StepY, p.DY);
  }
  layout.GridX = J2KCeilDiv(size.X0, layout.StepX);
  layout.GridY = J2KCeilDiv(size.Y0, layout.StepY);
  const int64_t width = J2KSpan(size.X0, size.X1, layout.StepX);
  const int64_t height = J2KSpan(size.Y0, size.Y1, layout.StepY);
  if (width > INT32_MAX || height > INT32_MAX) return why = "the picture is too large", false;
  layout.Width = static_cast<int32_t>(width);
  layout.Height = static_cast<int32_t>(height);
  layout.Bits = static_cast<int32_t>(planes[static_cast<size_t>(layout.Colour[0])].Precision);
  return true;
}
