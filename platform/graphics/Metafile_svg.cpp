// Qt before libwmf: libwmf's type macros (U8, U16) would rename Qt's own names.
#include <QByteArray>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <libwmf/api.h>
#include <libwmf/ipa.h>
#include <libwmf/svg.h>
#include <emf2svg.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "platform/graphics/Metafile_private.h"

namespace graphics_detail {

namespace {

// libwmf allocates through these, so that a hostile metafile cannot take more than the budget:
// past it an allocation fails, which libwmf reports as its insufficient-memory error.
struct WmfBudget {
  size_t Used = 0;
  size_t Limit = size_t{256} << 20;
};

constexpr size_t kHeader = 16;  // keeps the blocks 16-byte aligned

void* WmfMalloc(void* context, size_t size) {
  auto* budget = static_cast<WmfBudget*>(context);
  if (size > budget->Limit - budget->Used) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  budget->Used += size;
  return block + kHeader;
}

void WmfFree(void* context, void* mem) {
  if (mem == nullptr) return;
  auto* block = static_cast<unsigned char*>(mem) - kHeader;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  static_cast<WmfBudget*>(context)->Used -= size;
  std::free(block);
}

void* WmfRealloc(void* context, void* mem, size_t size) {
  if (mem == nullptr) return WmfMalloc(context, size);
  auto* budget = static_cast<WmfBudget*>(context);
  auto* block = static_cast<unsigned char*>(mem) - kHeader;
  size_t old;
  std::memcpy(&old, block, sizeof old);
  if (size > old && size - old > budget->Limit - budget->Used) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  budget->Used = budget->Used - old + size;
  return grown + kHeader;
}

// Releases the API (and every block libwmf still holds) on every path.
struct WmfSession {
  wmfAPI* Api = nullptr;
  ~WmfSession() {
    if (Api != nullptr) wmf_api_destroy(Api);
  }
};

int32_t Int32At(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24));
}

uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void Put16(std::vector<unsigned char>& out, int v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

void PutRecord(std::vector<unsigned char>& out, uint16_t function, std::initializer_list<int> words) {
  const uint32_t size = 3 + static_cast<uint32_t>(words.size());
  Put16(out, static_cast<int>(size & 0xFFFF));
  Put16(out, static_cast<int>(size >> 16));
  Put16(out, function);
  for (int w : words) Put16(out, w);
}

// Records that draw nothing: mapping, modes, objects, the DC stack, palettes, clipping, escapes.
bool DrawsNothing(uint16_t function) {
  static constexpr uint16_t kQuiet[] = {
      0x0103, 0x020B, 0x020C, 0x020D, 0x020E, 0x020F, 0x0211, 0x0410, 0x0412, 0x0102, 0x0201, 0x0209,
      0x0104, 0x0106, 0x0107, 0x012E, 0x0108, 0x020A, 0x0231, 0x0105, 0x001E, 0x0127, 0x012D, 0x01F0,
      0x0234, 0x0035, 0x0139, 0x0037, 0x0436, 0x02FA, 0x02FC, 0x02FB, 0x00F7, 0x0142, 0x01F9, 0x06FF,
      0x06FE, 0x02FD, 0x00F8, 0x0626, 0x0214, 0x012C, 0x0415, 0x0416, 0x0220};
  for (uint16_t quiet : kQuiet) {
    if (quiet == function) return true;
  }
  return false;
}

bool CreatesObject(uint16_t function) {
  return function == 0x02FA || function == 0x02FC || function == 0x02FB || function == 0x00F7 ||
         function == 0x0142 || function == 0x01F9 || function == 0x06FF;
}

// An invisible rectangle over the placeable box, drawn once the metafile has set up its
// coordinates (just before its first record that draws), shows where the box lies in libwmf's
// device space (PlaceableBox). GDI plays a placeable metafile with the box as its window, which
// the metafile's own window records then move and size: the rectangle is that window (a
// metafile may draw at 0,0 what its box places elsewhere). Its pen and brush take the lowest
// free slots of the object table, as GDI would give them, and free them again, so the
// metafile's own objects keep their slots.
// `wmf` is a checked copy (whole records, ending with EOF); gives the end of the rectangle's
// records, or 0 when the table has no room.
size_t WithPlaceableBox(std::vector<uint8_t>& wmf) {
  constexpr size_t kPlaceable = 22, kHeader = 18;
  const uint32_t objects = U16At(wmf.data() + kPlaceable + 10);
  std::vector<bool> used(objects, false);
  size_t at = kPlaceable + kHeader;
  const auto signedAt = [&](size_t offset) { return int64_t{static_cast<int16_t>(U16At(wmf.data() + offset))}; };
  const auto word = [&](size_t record, int i) { return signedAt(record + 6 + 2 * size_t(i)); };
  const int64_t boxLeft = signedAt(6), boxTop = signedAt(8), boxRight = signedAt(10), boxBottom = signedAt(12);
  int64_t orgX = boxLeft, orgY = boxTop, extX = boxRight - boxLeft, extY = boxBottom - boxTop;
  bool scaled = true;  // a mapping mode that has a window
  for (;;) {
    const uint32_t words = U16At(wmf.data() + at) | (uint32_t{U16At(wmf.data() + at + 2)} << 16);
    const uint16_t function = U16At(wmf.data() + at + 4);
    if (function == 0 || !DrawsNothing(function)) break;
    if (function == 0x020B && words >= 5) {  // SETWINDOWORG
      orgY = word(at, 0);
      orgX = word(at, 1);
    } else if (function == 0x020C && words >= 5) {  // SETWINDOWEXT
      extY = word(at, 0);
      extX = word(at, 1);
    } else if (function == 0x020F && words >= 5) {  // OFFSETWINDOWORG
      orgY += word(at, 0);
      orgX += word(at, 1);
    } else if (function == 0x0410 && words >= 7 && word(at, 0) != 0 && word(at, 2) != 0) {  // SCALEWINDOWEXT
      extY = extY * word(at, 1) / word(at, 0);
      extX = extX * word(at, 3) / word(at, 2);
    } else if (function == 0x0103 && words >= 4) {  // SETMAPMODE
      scaled = word(at, 0) == 7 || word(at, 0) == 8;
    }
    if (CreatesObject(function)) {
      const auto open = std::find(used.begin(), used.end(), false);
      if (open != used.end()) *open = true;
    } else if (function == 0x01F0 && U16At(wmf.data() + at + 6) < objects) {
      used[U16At(wmf.data() + at + 6)] = false;
    }
    at += size_t{words} * 2;
  }
  std::vector<int> spare;
  for (uint32_t i = 0; i < objects + 2 && spare.size() < 2; ++i) {
    if (i >= objects || !used[i]) spare.push_back(static_cast<int>(i));
  }
  const uint32_t table = std::max<uint32_t>(objects, static_cast<uint32_t>(spare[1]) + 1);
  if (table > 0xFFFF) return 0;
  std::vector<unsigned char> probe;
  PutRecord(probe, 0x001E, {});                      // SAVEDC
  PutRecord(probe, 0x02FA, {5, 0, 0, 0, 0});         // CREATEPENINDIRECT: PS_NULL
  PutRecord(probe, 0x012D, {spare[0]});              // SELECTOBJECT
  PutRecord(probe, 0x02FC, {1, 0, 0, 0});            // CREATEBRUSHINDIRECT: BS_NULL
  PutRecord(probe, 0x012D, {spare[1]});
  int64_t left = boxLeft, top = boxTop, right = boxRight, bottom = boxBottom;
  if (scaled && extX != 0 && extY != 0) {
    left = std::min(orgX, orgX + extX);
    right = std::max(orgX, orgX + extX);
    top = std::min(orgY, orgY + extY);
    bottom = std::max(orgY, orgY + extY);
    if (left < INT16_MIN || right > INT16_MAX || top < INT16_MIN || bottom > INT16_MAX) {
      left = boxLeft, top = boxTop, right = boxRight, bottom = boxBottom;
    }
  }
  PutRecord(probe, 0x041B, {static_cast<int>(bottom), static_cast<int>(right), static_cast<int>(top),
                            static_cast<int>(left)});  // RECTANGLE
  PutRecord(probe, 0x0127, {-1});                    // RESTOREDC
  PutRecord(probe, 0x01F0, {spare[0]});              // DELETEOBJECT
  PutRecord(probe, 0x01F0, {spare[1]});
  wmf.insert(wmf.begin() + static_cast<std::ptrdiff_t>(at), probe.begin(), probe.end());
  // The header: the length in words and the table's size.
  unsigned char* header = wmf.data() + kPlaceable;
  const uint32_t fileWords = static_cast<uint32_t>((wmf.size() - kPlaceable) / 2);
  for (int i = 0; i < 4; ++i) header[6 + i] = static_cast<unsigned char>(fileWords >> (8 * i));
  header[10] = static_cast<unsigned char>(table);
  header[11] = static_cast<unsigned char>(table >> 8);
  return at + probe.size();
}

// A libwmf API over `bytes` (kept by the caller), allocating within `budget`, with the SVG
// device; false when libwmf refuses it.
bool OpenWmf(WmfSession& session, WmfBudget& budget, std::vector<uint8_t>& bytes) {
  wmfAPI_Options options{};
  options.context = &budget;
  options.malloc = WmfMalloc;
  options.realloc = WmfRealloc;
  options.free = WmfFree;
  options.function = wmf_svg_function;
  const unsigned long flags = WMF_OPT_ALLOC | WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL |
                              WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  return wmf_api_create(&session.Api, flags, &options) == wmf_E_None &&
         wmf_mem_open(session.Api, bytes.data(), static_cast<long>(bytes.size())) == wmf_E_None;
}

// Where the placeable box lies in libwmf's device space: the box of the records up to the end
// of the invisible rectangle, which is all they draw.
bool PlaceableBox(const std::vector<uint8_t>& wmf, size_t probeEnd, wmfD_Rect& box) {
  constexpr size_t kPlaceable = 22;
  std::vector<uint8_t> prefix(wmf.begin(), wmf.begin() + static_cast<std::ptrdiff_t>(probeEnd));
  const unsigned char end[6] = {3, 0, 0, 0, 0, 0};
  prefix.insert(prefix.end(), end, end + 6);
  const uint32_t words = static_cast<uint32_t>((prefix.size() - kPlaceable) / 2);
  for (int i = 0; i < 4; ++i) prefix[kPlaceable + 6 + i] = static_cast<unsigned char>(words >> (8 * i));
  WmfBudget budget;
  WmfSession session;
  return OpenWmf(session, budget, prefix) && wmf_scan(session.Api, 0, &box) == wmf_E_None &&
         session.Api->err == wmf_E_None && box.BR.x > box.TL.x && box.BR.y > box.TL.y;
}

// libwmf's SVG holds the metafile's strings as bytes of its 8-bit character set, with the marks
// of PrepareWmf: declared as Latin-1, with the marks as entities, it is well-formed XML.
std::string WmfSvgAsXml(std::string svg) {
  const std::string declaration = "<?xml version=\"1.0\"";
  if (svg.compare(0, declaration.size(), declaration) == 0) {
    svg.insert(declaration.size(), " encoding=\"ISO-8859-1\"");
  }
  std::string xml;
  xml.reserve(svg.size());
  for (const char c : svg) {
    if (static_cast<uint8_t>(c) == kWmfTextLess) {
      xml += "&lt;";
    } else if (static_cast<uint8_t>(c) == kWmfTextAmpersand) {
      xml += "&amp;";
    } else {
      xml += c;
    }
  }
  return xml;
}

}  // namespace

std::string WmfToSvg(const uint8_t* data, size_t size, MetafileSvg& out) {
  if (size == 0 || size > static_cast<size_t>(LONG_MAX)) return "WMF is empty";
  std::vector<uint8_t> copy;
  std::string why = PrepareWmf(data, size, copy);
  if (!why.empty()) return why;
  size_t probeEnd = 0;
  if (U16At(copy.data()) == 0xCDD7 && U16At(copy.data() + 2) == 0x9AC6) probeEnd = WithPlaceableBox(copy);
  wmfFunctionReference svgDevice{};
  WmfBudget budget;
  WmfSession session;
  const std::string refused = "libwmf refuses the WMF";
  if (!OpenWmf(session, budget, copy)) return refused;
  wmfAPI* api = session.Api;
  WrapWmfSvgDevice(api, svgDevice);
  wmfD_Rect box{};
  if (wmf_scan(api, 0, &box) != wmf_E_None || api->err != wmf_E_None) return refused;
  // libwmf fits the box of everything drawn to the picture; a placeable metafile is fitted by
  // its own box, whatever is drawn outside it (text whose guessed extent overhangs, say).
  wmfD_Rect placed = box;
  if (probeEnd != 0 && !PlaceableBox(copy, probeEnd, placed)) placed = box;
  unsigned int width = 0, height = 0;
  if (wmf_display_size(api, &width, &height, 96, 96) != wmf_E_None) return refused;
  if (width == 0 || height == 0 || width > 1u << 20 || height > 1u << 20) {
    return "WMF is " + std::to_string(width) + " x " + std::to_string(height) + " pixels at 96 DPI";
  }

  wmf_svg_t* device = WMF_SVG_GetData(api);
  device->out = wmf_stream_create(api, nullptr);
  if (device->out == nullptr) return refused;
  device->Description = const_cast<char*>("metafile");
  device->bbox = placed;
  device->width = width;
  device->height = height;
  // Pictures inside the metafile go into the SVG, never into files.
  device->flags |= WMF_SVG_INLINE_IMAGES;
  const wmf_error_t played = wmf_play(api, 0, &box);
  char* text = nullptr;
  unsigned long length = 0;
  wmf_stream_destroy(api, device->out, &text, &length);
  device->out = nullptr;
  const bool ok = played == wmf_E_None && api->err == wmf_E_None && text != nullptr;
  std::string svg;
  if (ok) svg.assign(text, length);
  if (text != nullptr) wmf_free(api, text);
  if (!ok) return refused;
  out.Svg = FixWmfSvg(WmfSvgAsXml(std::move(svg)));
  if (out.Svg.empty()) return "libwmf's SVG of the WMF is not well-formed";
  out.ViewWidth = width;
  out.ViewHeight = height;
  out.DisplayWidth = static_cast<int>(width);
  out.DisplayHeight = static_cast<int>(height);
  return {};
}

std::string EmfToSvg(const uint8_t* data, size_t size, MetafileSvg& out) {
  std::vector<uint8_t> copy;
  const std::string why = PrepareEmf(data, size, copy);
  if (!why.empty()) return why;
  // The SVG is in device units from the bounds' top-left corner; the bounds include their
  // right and bottom edges.
  const int64_t left = Int32At(data + 8), top = Int32At(data + 12);
  const int64_t right = Int32At(data + 16), bottom = Int32At(data + 20);
  if (right < left || bottom < top) return "EMF bounds are empty";
  generatorOptions options{};
  options.nameSpace = const_cast<char*>("");
  options.svgDelimiter = true;
  options.emfplus = false;
  char* text = nullptr;
  size_t length = 0;
  const int ok = emf2svg(reinterpret_cast<char*>(copy.data()), copy.size(), &text, &length, &options);
  if (ok != 1 || text == nullptr) {
    std::free(text);
    return "libemf2svg refuses the EMF";
  }
  out.Svg = FixEmfSvg(std::string(text, length));
  std::free(text);
  if (out.Svg.empty()) return "libemf2svg's SVG of the EMF is not well-formed";
  out.ViewWidth = static_cast<double>(right - left + 1);
  out.ViewHeight = static_cast<double>(bottom - top + 1);
  return {};
}

namespace {

// Copies an SVG element by element; `keep` sees each start element and may drop it (with what
// it holds) or change its attributes, and each comment (an empty name, the text as attribute
// "comment") and may drop it. Empty when the SVG is not well-formed.
template <class Keep>
std::string RewriteSvg(const std::string& svg, Keep keep) {
  QXmlStreamReader reader(QByteArray::fromRawData(svg.data(), static_cast<qsizetype>(svg.size())));
  // As QtSvg reads it: libwmf's prefixes are not declared.
  reader.setNamespaceProcessing(false);
  QByteArray kept;
  QXmlStreamWriter writer(&kept);
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.hasError()) break;
    if (reader.isStartDocument()) {
      writer.writeStartDocument();  // in the writer's own encoding
      continue;
    }
    if (reader.isComment()) {
      QXmlStreamAttributes comment;
      comment.append(QStringLiteral("comment"), reader.text().toString());
      if (keep(QStringView(), comment)) writer.writeCurrentToken(reader);
      continue;
    }
    if (!reader.isStartElement()) {
      writer.writeCurrentToken(reader);
      continue;
    }
    QXmlStreamAttributes attributes = reader.attributes();
    if (!keep(reader.qualifiedName(), attributes)) {
      reader.skipCurrentElement();
      continue;
    }
    writer.writeStartElement(reader.qualifiedName().toString());
    for (const QXmlStreamAttribute& attribute : attributes) {
      writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
    }
  }
  if (reader.hasError()) return {};
  return kept.toStdString();
}

}  // namespace

namespace {

// A style with its fill and stroke colours replaced (where it has them and they are not "none").
QString Recoloured(const QString& style, const QString& fill, const QString& stroke) {
  QStringList parts = style.split(u';');
  for (QString& part : parts) {
    const qsizetype colon = part.indexOf(u':');
    if (colon < 0) continue;
    const QString key = part.left(colon).trimmed(), value = part.mid(colon + 1).trimmed();
    if (value == u"none") continue;
    if (key == u"fill") part = part.left(colon + 1) + fill;
    if (key == u"stroke") part = part.left(colon + 1) + stroke;
  }
  return parts.join(u';');
}

}  // namespace

// Images come only from inside the metafile: one that names a file or an address (which a
// converter's unescaped string could make) is dropped.
bool ExternalImage(QStringView name, const QXmlStreamAttributes& attributes) {
  if (name != u"image") return false;
  return !attributes.value(QLatin1String("xlink:href")).trimmed().startsWith(QLatin1String("data:")) ||
         attributes.hasAttribute(QLatin1String("href"));
}

std::string FixEmfSvg(const std::string& svg) {
  return RewriteSvg(svg, [](QStringView name, QXmlStreamAttributes& attributes) {
    if (name.isEmpty()) return true;
    // Under the null pen libemf2svg outlines a shape in the brush's colour, one pixel wide (the
    // only width it writes with a unit), which doubles thin fills and draws lines; GDI outlines
    // nothing.
    if (attributes.value(QLatin1String("stroke-width")) == u"1px") {
      QXmlStreamAttributes kept;
      for (const QXmlStreamAttribute& attribute : attributes) {
        if (attribute.qualifiedName() != u"stroke" && attribute.qualifiedName() != u"stroke-width") {
          kept.append(attribute);
        }
      }
      kept.append(QStringLiteral("stroke"), QStringLiteral("none"));
      attributes = kept;
    }
    return !ExternalImage(name, attributes);
  });
}

std::string FixWmfSvg(const std::string& svg) {
  // The colours of the drawing in hand, from the device's last mark: fill, pen, text; then
  // the fill's opacity.
  QString colours[3];
  QString opacity;
  return RewriteSvg(svg, [&](QStringView name, QXmlStreamAttributes& attributes) {
    if (name.isEmpty()) {
      // A comment: the device's mark, when it is one.
      const QStringList words = attributes.value(QLatin1String("comment")).toString().split(u' ', Qt::SkipEmptyParts);
      if (words.size() == 5 && words[0] == QLatin1String(kWmfColorMark)) {
        for (int i = 0; i < 3; ++i) colours[i] = u'#' + words[i + 1];
        const int thousandths = words[4].toInt();
        opacity = thousandths >= 1000 ? QString() : QString::number(thousandths / 1000.0, 'f', 3);
      }
      return false;
    }
    if (ExternalImage(name, attributes)) return false;
    // libwmf's polylines carry no fill, which SVG takes as black; GDI never fills a polyline.
    if (name == u"polyline") attributes.append(QStringLiteral("fill"), QStringLiteral("none"));
    for (QXmlStreamAttribute& attribute : attributes) {
      // libwmf gives every fill half opacity when the background mode is transparent; in GDI
      // that mode touches only the gaps of hatches, styled lines and text, never a fill.
      if (attribute.qualifiedName() != u"style") continue;
      QString style = attribute.value().toString();
      style.replace(QLatin1String("fill-opacity:0.5"), QLatin1String("fill-opacity:1.0"));
      if (!opacity.isEmpty() && name != u"text") {
        style.replace(QLatin1String("fill-opacity:1.0"), QLatin1String("fill-opacity:") + opacity);
      }
      // libwmf names each colour by the nearest SVG colour name; the mark has the exact ones.
      if (!colours[0].isEmpty()) style = Recoloured(style, name == u"text" ? colours[2] : colours[0], colours[1]);
      attribute = QXmlStreamAttribute(attribute.qualifiedName().toString(), style);
    }
    // libwmf places a bitmap by its position and size in the picture and then scales it once
    // more by destination over source size: the scale is dropped.
    if (attributes.hasAttribute(QLatin1String("xlink:href")) && attributes.hasAttribute(QLatin1String("transform"))) {
      QXmlStreamAttributes kept;
      for (const QXmlStreamAttribute& attribute : attributes) {
        if (attribute.qualifiedName() != u"transform") kept.append(attribute);
      }
      attributes = kept;
    }
    return true;
  });
}

std::string SvgWithoutText(const std::string& svg) {
  return RewriteSvg(svg, [](QStringView name, QXmlStreamAttributes&) {
    return !name.isEmpty() && name != u"text" && name != u"textArea" && name != u"tspan" && name != u"tref";
  });
}

}  // namespace graphics_detail
