// TGLTexture: settings, change flags, the internal format and the lazy upload.
#include <cstring>

#include "glstage/Source/GLTexture.h"
#include "platform/rtl/Formats.h"

// Used when a texture's own format is tfDefault or its compression is tcDefault. A global value
// that is itself Default falls back to tfRGBA and tcNone.
TGLTextureFormat vDefaultTextureFormat = tfRGBA;
TGLTextureCompression vDefaultTextureCompression = tcNone;

namespace {

// Both tables are indexed by TGLTextureFormat, hold twelve entries each and must keep the enum's
// order. The compressed table leaves the two float formats uncompressed.
constexpr GLint cUncompressedFormat[] = {GL_RGBA8,       GL_RGB8,         GL_RGBA8,     GL_RGB5,
                                         GL_RGBA4,       GL_ALPHA8,       GL_LUMINANCE8, GL_LUMINANCE8_ALPHA8,
                                         GL_INTENSITY8,  GL_RGB8,         GL_RGBA16F_ARB, GL_RGBA32F_ARB};
constexpr GLint cCompressedFormat[] = {
    GL_COMPRESSED_RGBA_ARB,      GL_COMPRESSED_RGB_ARB,       GL_COMPRESSED_RGBA_ARB,
    GL_COMPRESSED_RGB_ARB,       GL_COMPRESSED_RGBA_ARB,      GL_COMPRESSED_ALPHA_ARB,
    GL_COMPRESSED_LUMINANCE_ARB, GL_COMPRESSED_LUMINANCE_ALPHA_ARB, GL_COMPRESSED_INTENSITY_ARB,
    GL_COMPRESSED_RGB_ARB,       GL_RGBA16F_ARB,              GL_RGBA32F_ARB};
// Indexed by minFilter_ and magFilter_ respectively.
constexpr GLenum cMinFilter[] = {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
                                 GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR};
constexpr GLenum cMagFilter[] = {GL_NEAREST, GL_LINEAR};

// Edge clamping needs OpenGL 1.2 or the edge-clamp extension; older drivers get GL_CLAMP instead.
GLenum ClampMode() { return (GL_VERSION_1_2 || GL_EXT_texture_edge_clamp) ? GL_CLAMP_TO_EDGE : GL_CLAMP; }

// The colour of data pixel `index` as a windowing-library colour value.
TColor ColorOfPixel(const TGLBitmap32& bitmap, int32_t index) {
  // Packs the first three bytes with byte 0 lowest: bytes 10, 20, 30 give 10 | 20<<8 | 30<<16 =
  // 0x1E140A. The fourth byte is ignored.
  const uint8_t* p = bitmap.Data() + int64_t{index} * 4;
  return static_cast<TColor>(p[0] | (p[1] << 8) | (p[2] << 16));
}

}  // namespace

TGLTexture::TGLTexture(TPersistent* owner) : TGLUpdateAbleObject(owner) {
  handle_ = std::make_unique<TGLTextureHandle>();
  image_ = std::make_unique<TGLPersistentImage>(this);
  // BindImage must follow every image replacement, because a new image comes without the
  // forwarding handler.
  BindImage();
  envColor_ = std::make_unique<TGLColor>(this, TVector{0, 0, 0, 0});
}

TGLTexture::~TGLTexture() {
  envColor_.reset();
  mapSCoordinates_.reset();
  mapTCoordinates_.reset();
  // DestroyHandles uses handle_, so it has to run before handle_ is reset.
  DestroyHandles();
  handle_.reset();
  image_.reset();
}

void TGLTexture::BindImage() {
  image_->OnTextureNeeded = [this](TObject*, std::string& fileName) {
    // Forwards with image_ as the sender, and the outer handler may rewrite fileName.
    if (OnTextureNeeded) OnTextureNeeded(image_.get(), fileName);
  };
}

void TGLTexture::ReplaceImage(std::unique_ptr<TGLTextureImage> image) {
  image_ = std::move(image);
  BindImage();
}

void TGLTexture::Assign(const TPersistent* source) {
  if (source == nullptr) {
    // Null disables the texture and swaps in an empty TGLPersistentImage. Setting both change
    // flags forces a full rebuild at the next GetHandle.
    disabled_ = true;
    SetImage(nullptr);
    changes_ = {tcImage, tcParams};
  } else if (const auto* other = dynamic_cast<const TGLTexture*>(source)) {
    if (other == this) return;
    imageAlpha_ = other->imageAlpha_;
    textureMode_ = other->textureMode_;
    textureWrap_ = other->textureWrap_;
    textureFormat_ = other->textureFormat_;
    compression_ = other->compression_;
    minFilter_ = other->minFilter_;
    magFilter_ = other->magFilter_;
    mappingMode_ = other->mappingMode_;
    // Forces the source's lazily created coordinate objects to exist, so the Assign calls below
    // never receive null.
    const_cast<TGLTexture*>(other)->MappingSCoordinates();
    const_cast<TGLTexture*>(other)->MappingTCoordinates();
    MappingSCoordinates()->Assign(other->mapSCoordinates_.get());
    MappingTCoordinates()->Assign(other->mapTCoordinates_.get());
    disabled_ = other->disabled_;
    SetImage(other->image_.get());
    imageBrightness_ = other->imageBrightness_;
    imageGamma_ = other->imageGamma_;
    filteringQuality_ = other->filteringQuality_;
    envColor_->Assign(other->envColor_.get());
    normalMapScale_ = other->normalMapScale_;
    // The fields were copied directly rather than through setters, so both flags are set here to
    // force a rebuild.
    changes_ = {tcImage, tcParams};
  } else if (dynamic_cast<const TGraphic*>(source) != nullptr) {
    image_->Assign(source);
  } else if (const auto* picture = dynamic_cast<const TPicture*>(source)) {
    image_->Assign(picture->Graphic());
  } else {
    TGLUpdateAbleObject::Assign(source);
  }
}

void TGLTexture::NotifyChange(TObject* sender) {
  // An owning TGLTextureExItem hears of the change first, then the base notification runs.
  if (auto* item = dynamic_cast<TGLTextureExItem*>(Owner())) item->NotifyChange(this);
  TGLUpdateAbleObject::NotifyChange(sender);
}

void TGLTexture::NotifyImageChange() {
  changes_.Include(tcImage);
  NotifyChange(this);
}

void TGLTexture::NotifyParamsChange() {
  changes_.Include(tcParams);
  NotifyChange(this);
}

void TGLTexture::SetImage(const TGLTextureImage* image) {
  // Null swaps in a fresh TGLPersistentImage and sends no change notice.
  if (image == nullptr) {
    ReplaceImage(std::make_unique<TGLPersistentImage>(this));
    return;
  }
  if (image == image_.get()) return;
  // If the classes differ, the current image is first replaced by a new object of the source's
  // class, so Assign always copies like to like.
  if (&image->ClassType() != &image_->ClassType()) {
    std::unique_ptr<TPersistent> created = image->ClassType().Create(this);
    ReplaceImage(std::unique_ptr<TGLTextureImage>(static_cast<TGLTextureImage*>(created.release())));
  }
  image_->Assign(image);
}

void TGLTexture::SetImageClassName(const std::string& name) {
  // An empty name, or the name of the current class, changes nothing.
  if (name.empty() || name == image_->ClassName()) return;
  const TPersistentClass* imageClass = FindGLTextureImageClass(name);
  Assert(imageClass != nullptr, "Make sure you include the unit for " + name + " in your uses clause");
  std::unique_ptr<TPersistent> created = imageClass->Create(this);
  ReplaceImage(std::unique_ptr<TGLTextureImage>(static_cast<TGLTextureImage*>(created.release())));
  NotifyImageChange();
}

// True only when the image is not a TGLPersistentImage, which is the class the constructor
// creates.
bool TGLTexture::ImageClassNameStored() const { return dynamic_cast<const TGLPersistentImage*>(image_.get()) == nullptr; }

#define PELU_TEXTURE_SETTER(Name, Type, field, notify) \
  void TGLTexture::Set##Name(Type value) {             \
    if (value == field) return;                        \
    field = value;                                     \
    notify();                                          \
  }
// Each setter ignores an equal value. Properties that change pixels mark tcImage so the image is
// reprocessed; the rest mark tcParams.
PELU_TEXTURE_SETTER(ImageAlpha, TGLTextureImageAlpha, imageAlpha_, NotifyImageChange)
PELU_TEXTURE_SETTER(ImageBrightness, float, imageBrightness_, NotifyImageChange)
PELU_TEXTURE_SETTER(ImageGamma, float, imageGamma_, NotifyImageChange)
PELU_TEXTURE_SETTER(MagFilter, TGLMagFilter, magFilter_, NotifyParamsChange)
PELU_TEXTURE_SETTER(MinFilter, TGLMinFilter, minFilter_, NotifyParamsChange)
PELU_TEXTURE_SETTER(TextureMode, TGLTextureMode, textureMode_, NotifyParamsChange)
PELU_TEXTURE_SETTER(TextureWrap, TGLTextureWrap, textureWrap_, NotifyParamsChange)
PELU_TEXTURE_SETTER(TextureFormat, TGLTextureFormat, textureFormat_, NotifyParamsChange)
PELU_TEXTURE_SETTER(Compression, TGLTextureCompression, compression_, NotifyParamsChange)
PELU_TEXTURE_SETTER(FilteringQuality, TGLTextureFilteringQuality, filteringQuality_, NotifyParamsChange)
#undef PELU_TEXTURE_SETTER

void TGLTexture::SetEnvColor(const TGLColor* value) {
  envColor_->Assign(value);
  NotifyParamsChange();
}

void TGLTexture::SetNormalMapScale(float value) {
  if (value == normalMapScale_) return;
  normalMapScale_ = value;
  // The scale only changes the pixels of normal-map textures, so for other formats it is stored
  // without a notice.
  if (textureFormat_ == tfNormalMap) NotifyImageChange();
}

void TGLTexture::SetDisabled(bool value) {
  if (value == disabled_) return;
  disabled_ = value;
  // An owner implementing ITextureChangeTarget gets TextureMapChanged instead of the plain change
  // notice.
  if (auto* target = dynamic_cast<ITextureChangeTarget*>(Owner()))
    target->TextureMapChanged(this);
  else
    NotifyChange(this);
}

void TGLTexture::SetMappingMode(TGLTextureMappingMode value) {
  if (value == mappingMode_) return;
  mappingMode_ = value;
  // Switching to tmmUser only informs an ITextureChangeTarget owner; every other mode sends the
  // plain notice.
  if (value == tmmUser) {
    if (auto* target = dynamic_cast<ITextureChangeTarget*>(Owner())) target->TextureMapChanged(this);
  } else {
    NotifyChange(this);
  }
}

TGLCoordinates4* TGLTexture::MappingSCoordinates() {
  // Created on first use, with XHmgVector as the default plane.
  if (!mapSCoordinates_) mapSCoordinates_ = std::make_unique<TGLCoordinates4>(this, XHmgVector, ckVector);
  return mapSCoordinates_.get();
}

TGLCoordinates4* TGLTexture::MappingTCoordinates() {
  if (!mapTCoordinates_) mapTCoordinates_ = std::make_unique<TGLCoordinates4>(this, XHmgVector, ckVector);
  return mapTCoordinates_.get();
}

void TGLTexture::DestroyHandles() {
  if (handle_) handle_->DestroyHandle();
  // Both flags are set so the next GetHandle allocates and uploads again; -1 marks the memory size
  // as unknown.
  changes_ = {tcImage, tcParams};
  requiredMemorySize_ = -1;
}

GLint TGLTexture::OpenGLTextureFormat() const {
  TGLTextureFormat format = textureFormat_;
  // For example, tfDefault with a global default of tfDefault resolves to tfRGBA.
  if (format == tfDefault) format = vDefaultTextureFormat == tfDefault ? tfRGBA : vDefaultTextureFormat;
  TGLTextureCompression compression = tcNone;
  // Without compression support the compression setting is ignored and tcNone stays.
  if (GL_ARB_texture_compression) {
    compression = compression_;
    if (compression == tcDefault)
      compression = vDefaultTextureCompression == tcDefault ? tcNone : vDefaultTextureCompression;
  }
  const bool floatFormat = format == tfRGBAFloat16 || format == tfRGBAFloat32;
  if (floatFormat) {
    // Float formats ignore compression. Without ARB float support, the NV float formats are
    // returned instead.
    if (!GL_ARB_texture_float) return format == tfRGBAFloat16 ? GL_FLOAT_RGBA16_NV : GL_FLOAT_RGBA32_NV;
    return cUncompressedFormat[format];
  }
  if (compression == tcNone) return cUncompressedFormat[format];
  // As a side effect, the compression hint is set here for the upload that follows.
  switch (compression) {
    case tcStandard: glHint(GL_TEXTURE_COMPRESSION_HINT_ARB, GL_DONT_CARE); break;
    case tcHighQuality: glHint(GL_TEXTURE_COMPRESSION_HINT_ARB, GL_NICEST); break;
    case tcHighSpeed: glHint(GL_TEXTURE_COMPRESSION_HINT_ARB, GL_FASTEST); break;
    default: Assert(false, "Unexpected texture compression");
  }
  return cCompressedFormat[format];
}

GLuint TGLTexture::AllocateHandle() {
  if (handle_->Handle() == 0) handle_->AllocateHandle();
  Assert(handle_->Handle() != 0, "Texture handle allocation failed");
  const GLenum target = image_->NativeTextureTarget();
  // A cube map without the extension is neither bound nor given parameters, yet changes_ is still
  // cleared.
  if (target != GL_TEXTURE_CUBE_MAP || GL_ARB_texture_cube_map) {
    glBindTexture(target, handle_->Handle());
    PrepareParams(target);
  }
  changes_ = {};
  return handle_->Handle();
}

GLuint TGLTexture::GetHandle() {
  // Fast path: an existing handle with no pending change is returned without binding or uploading.
  if (handle_->Handle() != 0 && changes_.Empty()) return handle_->Handle();
  AllocateHandle();
  const GLenum target = image_->NativeTextureTarget();
  // A failed upload must be tried again at the next frame, not forgotten.
  try {
    // AllocateHandle has already emptied changes_, which is why the catch below has to put tcImage
    // back.
    if (target == GL_TEXTURE_CUBE_MAP) {
      // Without the extension, the handle is returned with no image uploaded.
      if (!GL_ARB_texture_cube_map) return handle_->Handle();
      auto* cubeImage = dynamic_cast<TGLCubeMapImage*>(image_.get());
      if (cubeImage == nullptr) throw EInvalidCast("Invalid class typecast");
      TGLCubeMapImage& cube = *cubeImage;
      // All six faces must be square with the +X width. With +X at 256x256 and one face at
      // 256x128, no face is uploaded.
      const int32_t size = cube.PicturePX()->Width();
      bool square = size > 0;
      for (int i = 0; i < 6 && square; ++i)
        square = cube.Picture(i)->Width() == size && cube.Picture(i)->Height() == size;
      if (square) {
        // In OpenGL the six face targets are consecutive values running from +X to -Z.
        for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; ++face)
          PrepareImage(face);
      }
    } else {
      PrepareImage(target);
    }
  } catch (...) {
    changes_.Include(tcImage);
    throw;
  }
  return handle_->Handle();
}

void TGLTexture::PrepareParams(GLenum target) {
  // Unpack state is reset so that rows are read as tightly packed, 4-byte aligned data.
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  // Float textures always clamp to the edge. Only an RGBA16 float texture with ARB float support
  // uses the chosen filters; every other float case samples nearest.
  if (IsFloatType()) {
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (GL_ARB_texture_float && textureFormat_ == tfRGBAFloat16) {
      glTexParameteri(target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(cMinFilter[minFilter_]));
      glTexParameteri(target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(cMagFilter[magFilter_]));
    } else {
      glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    return;
  }
  const GLint clamp = static_cast<GLint>(ClampMode());
  // A wrap setting repeats on the axes it names and clamps on the others.
  const bool repeatS = textureWrap_ == twBoth || textureWrap_ == twHorizontal;
  const bool repeatT = textureWrap_ == twBoth || textureWrap_ == twVertical;
  glTexParameteri(target, GL_TEXTURE_WRAP_S, repeatS ? GL_REPEAT : clamp);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, repeatT ? GL_REPEAT : clamp);
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(cMinFilter[minFilter_]));
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(cMagFilter[magFilter_]));
  // Anisotropic quality asks for 2, and any other quality asks for 1.
  if (GL_EXT_texture_filter_anisotropic)
    glTexParameteri(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, filteringQuality_ == tfAnisotropic ? 2 : 1);
}

void TGLTexture::PrepareImage(GLenum target) {
  TGLBitmap32* bitmap = image_->GetBitmap32(target);
  // A missing or empty bitmap uploads nothing and leaves requiredMemorySize_ as it was.
  if (bitmap == nullptr || bitmap->IsEmpty()) return;
  // Resolved before the pixel work, and this call also sets the compression hint.
  const GLint internalFormat = OpenGLTextureFormat();
  // The wrap flags tell the normal-map conversion which edges tile.
  if (textureFormat_ == tfNormalMap)
    bitmap->GrayScaleToNormalMap(normalMapScale_, textureWrap_ == twBoth || textureWrap_ == twHorizontal,
                                 textureWrap_ == twBoth || textureWrap_ == twVertical);
  // Alpha rules need pixels; a blank bitmap has none.
  if (bitmap->Data() != nullptr) {
    switch (imageAlpha_) {
      case tiaDefault: break;
      case tiaAlphaFromIntensity:
      case tiaLuminance: bitmap->SetAlphaFromIntensity(); break;
      case tiaSuperBlackTransparent: bitmap->SetAlphaTransparentForColor(clBlack); break;
      case tiaLuminanceSqrt:
        bitmap->SetAlphaFromIntensity();
        bitmap->SqrtIntensityToAlpha();
        break;
      case tiaOpaque: bitmap->SetAlphaToValue(255); break;
      // Every pixel matching pixel 0's colour becomes transparent.
      case tiaTopLeftPointColorTransparent: bitmap->SetAlphaTransparentForColor(ColorOfPixel(*bitmap, 0)); break;
      case tiaInverseLuminance:
        bitmap->SetAlphaFromIntensity();
        bitmap->InvertAlpha();
        break;
      case tiaInverseLuminanceSqrt:
        bitmap->SetAlphaFromIntensity();
        bitmap->SqrtIntensityToAlpha();
        bitmap->InvertAlpha();
        break;
      case tiaBottomRightPointColorTransparent:
        bitmap->SetAlphaTransparentForColor(ColorOfPixel(*bitmap, bitmap->Width() - 1));
        break;
      default: Assert(false, "Unexpected image alpha");
    }
    // Brightness and gamma run after the alpha rule, each only when its value is not 1.
    if (imageBrightness_ != 1) bitmap->Brighten(imageBrightness_);
    if (imageGamma_ != 1) bitmap->GammaCorrect(imageGamma_);
  }
  CheckOpenGLError();
  bitmap->RegisterAsOpenGLTexture(target, minFilter_, internalFormat, texWidth_, texHeight_);
  GLint size = 0;
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
  // An error from the size query stores -1; any error left over is then cleared so later checks do
  // not see it.
  requiredMemorySize_ = glGetError() != GL_NO_ERROR ? -1 : size;
  ClearOpenGLErrors();
  // The CPU copy is released once it has been uploaded.
  image_->ReleaseBitmap32();
}
