#pragma once
// Textures of the engine: the images they take their pixels from (blank, picture, picture file,
// cube map, float data), the OpenGL texture built lazily from an image at the next Apply, and the
// list of further textures a material can bind to other texture units.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "glstage/Source/Base/BaseClasses.h"
#include "glstage/Source/Base/GLColor.h"
#include "glstage/Source/Base/GLCoordinates.h"
#include "glstage/Source/GLGraphics.h"
#include "glstage/Source/Platform/GLContext.h"
#include "glstage/Source/Platform/GLRenderContextInfo.h"
#include "platform/graphics/Picture.h"
#include "platform/rtl/Collections.h"
#include "platform/rtl/Sets.h"

PELU_DECLARE_EXCEPTION(ETexture, Exception)

class TGLTexture;
class TGLTextureExItem;

/// Asked before a texture file is read; the handler may redirect the name.
using TTextureNeededEvent = std::function<void(TObject* sender, std::string& fileName)>;

/// What a texture's owner (a material, a multi-texture item) implements to hear that the texture
/// was switched on or off or went back to the mesh's own texture coordinates. Change notes reach
/// the owner through the ordinary chain of updatable objects.
class ITextureChangeTarget {
 public:
  virtual ~ITextureChangeTarget() = default;
  virtual void TextureMapChanged(TObject* sender) = 0;
};

// ---------------------------------------------------------------------------------------------------
// Texture images
// ---------------------------------------------------------------------------------------------------

/// The pixels of a texture, handed out as a TGLBitmap32 that the image keeps until released.
class TGLTextureImage : public TGLUpdateAbleObject {
  PELU_CLASS(TGLTextureImage, TGLUpdateAbleObject)

 public:
  /// The owner must be a TGLTexture or none (EInvalidCast otherwise).
  explicit TGLTextureImage(TPersistent* owner);
  ~TGLTextureImage() override;

  TGLTexture* OwnerTexture() const { return ownerTexture_; }
  /// Marks the owning texture's image as changed and tells the texture.
  void NotifyChange(TObject* sender) override;
  virtual int32_t GetHeight() const = 0;
  virtual int32_t GetWidth() const = 0;
  virtual std::string FriendlyName() const = 0;
  virtual std::string FriendlyDescription() const { return FriendlyName(); }
  virtual GLenum NativeTextureTarget() const { return GL_TEXTURE_2D; }
  /// The content as RGBA, owned by the image until ReleaseBitmap32.
  virtual TGLBitmap32* GetBitmap32(GLenum target) = 0;
  virtual void ReleaseBitmap32() {}
  virtual void SaveToFile(const std::string& fileName) = 0;
  /// The base only asks OnTextureNeeded.
  virtual void LoadFromFile(const std::string& fileName);
  /// Releases the bitmap and marks the texture's image as changed.
  virtual void Invalidate();

  TTextureNeededEvent OnTextureNeeded;

 protected:
  void FireTextureNeeded(std::string& fileName) {
    if (OnTextureNeeded) OnTextureNeeded(this, fileName);
  }
  std::unique_ptr<TGLBitmap32> bitmap_;

 private:
  TGLTexture* ownerTexture_;
};

/// An image of a given size whose pixels nobody sets.
class TGLBlankImage : public TGLTextureImage {
  PELU_CLASS(TGLBlankImage, TGLTextureImage)

 public:
  explicit TGLBlankImage(TPersistent* owner) : TGLTextureImage(owner) {}
  void Assign(const TPersistent* source) override;
  int32_t GetWidth() const override { return width_; }
  int32_t GetHeight() const override { return height_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  /// Values <= 0 become 1.
  void SetWidth(int32_t value);
  void SetHeight(int32_t value);
  std::string FriendlyName() const override { return "Blank Image"; }
  std::string FriendlyDescription() const override { return "Blank Image (Width x Height)"; }
  TGLBitmap32* GetBitmap32(GLenum target) override;
  void ReleaseBitmap32() override { bitmap_.reset(); }
  /// "[BlankImage]", "Width=w", "Height=h", lines ended by CR LF but the last.
  void SaveToFile(const std::string& fileName) override;
  /// Reads the sizes written by SaveToFile without invalidating; EConvertError leaves them.
  void LoadFromFile(const std::string& fileName) override;

 private:
  int32_t width_ = 256;
  int32_t height_ = 256;
};

/// An image that only reserves texture memory (a blank bitmap) for OpenGL to fill.
class TGLFloatDataImage : public TGLTextureImage {
  PELU_CLASS(TGLFloatDataImage, TGLTextureImage)

 public:
  explicit TGLFloatDataImage(TPersistent* owner) : TGLTextureImage(owner) {}
  void Assign(const TPersistent* source) override;
  int32_t GetWidth() const override { return width_; }
  int32_t GetHeight() const override { return height_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void SetWidth(int32_t value);
  void SetHeight(int32_t value);
  std::string FriendlyName() const override { return "FloatData Image"; }
  std::string FriendlyDescription() const override { return "Image to be dynamically generated by OpenGL"; }
  TGLBitmap32* GetBitmap32(GLenum target) override;
  void ReleaseBitmap32() override { bitmap_.reset(); }
  void SaveToFile(const std::string& fileName) override;
  void LoadFromFile(const std::string& fileName) override;

 private:
  int32_t width_ = 256;
  int32_t height_ = 256;
};

/// An image held in a windowing-library picture.
class TGLPictureImage : public TGLTextureImage {
  PELU_CLASS(TGLPictureImage, TGLTextureImage)

 public:
  explicit TGLPictureImage(TPersistent* owner) : TGLTextureImage(owner) {}
  ~TGLPictureImage() override;
  /// Created on first use; its changes invalidate the image.
  TPicture* Picture();
  void Assign(const TPersistent* source) override;
  int32_t GetWidth() const override { return picture_ ? picture_->Width() : 0; }
  int32_t GetHeight() const override { return picture_ ? picture_->Height() : 0; }
  TGLBitmap32* GetBitmap32(GLenum target) override;
  void ReleaseBitmap32() override { bitmap_.reset(); }

 protected:
  /// Silences the picture's change event for its lifetime, then binds it to Invalidate again.
  class MutePicture {
   public:
    explicit MutePicture(TGLPictureImage* image);
    ~MutePicture();
    MutePicture(const MutePicture&) = delete;
    MutePicture& operator=(const MutePicture&) = delete;

   private:
    TGLPictureImage* image_;
    bool wasBound_;
  };
  void BindPicture();
  bool HasPicture() const { return picture_ != nullptr; }

 private:
  std::unique_ptr<TPicture> picture_;
};

/// The picture stored with its owner; the default image of every texture.
class TGLPersistentImage : public TGLPictureImage {
  PELU_CLASS(TGLPersistentImage, TGLPictureImage)

 public:
  explicit TGLPersistentImage(TPersistent* owner) : TGLPictureImage(owner) {}
  void SetPicture(const TPicture* picture) { Picture()->Assign(picture); }
  std::string FriendlyName() const override { return "Persistent Image"; }
  std::string FriendlyDescription() const override;
  void SaveToFile(const std::string& fileName) override;
  /// ETexture "Could not open file: <name>" for a missing file, the picture then empty.
  void LoadFromFile(const std::string& fileName) override;
};

/// A picture read lazily from a file at the first GetBitmap32; only the RGBA bitmap is kept.
class TGLPicFileImage : public TGLPictureImage {
  PELU_CLASS(TGLPicFileImage, TGLPictureImage)

 public:
  explicit TGLPicFileImage(TPersistent* owner) : TGLPictureImage(owner) {}
  void Assign(const TPersistent* source) override;
  const std::string& PictureFileName() const { return pictureFileName_; }
  void SetPictureFileName(const std::string& name);
  /// Also forgets the loaded size, so that the next GetBitmap32 reads the file again.
  void Invalidate() override;
  int32_t GetWidth() const override { return loadedWidth_; }
  int32_t GetHeight() const override { return loadedHeight_; }
  std::string FriendlyName() const override { return "PicFile Image"; }
  std::string FriendlyDescription() const override { return "Image data is retrieved from a file."; }
  TGLBitmap32* GetBitmap32(GLenum target) override;
  /// Writes PictureFileName: the file becomes a link to the picture.
  void SaveToFile(const std::string& fileName) override;
  /// A file below 512 bytes without NUL is a link naming the picture file; else the picture itself.
  void LoadFromFile(const std::string& fileName) override;

 private:
  std::string pictureFileName_;
  bool alreadyWarned_ = false;
  int32_t loadedWidth_ = 0;
  int32_t loadedHeight_ = 0;
};

/// Six pictures for the faces of a cube map: +X, -X, +Y, -Y, +Z, -Z.
class TGLCubeMapImage : public TGLTextureImage {
  PELU_CLASS(TGLCubeMapImage, TGLTextureImage)

 public:
  explicit TGLCubeMapImage(TPersistent* owner);
  ~TGLCubeMapImage() override;
  void Assign(const TPersistent* source) override;
  int32_t GetWidth() const override { return pictures_[0]->Width(); }
  int32_t GetHeight() const override { return pictures_[0]->Height(); }
  std::string FriendlyName() const override { return "CubeMap Image"; }
  GLenum NativeTextureTarget() const override { return GL_TEXTURE_CUBE_MAP; }
  /// Face 0..5.
  TPicture* Picture(int index) const { return pictures_.at(static_cast<size_t>(index)).get(); }
  void SetPicture(int index, const TPicture* picture) { Picture(index)->Assign(picture); }
  TPicture* PicturePX() const { return Picture(0); }
  TPicture* PictureNX() const { return Picture(1); }
  TPicture* PicturePY() const { return Picture(2); }
  TPicture* PictureNY() const { return Picture(3); }
  TPicture* PicturePZ() const { return Picture(4); }
  TPicture* PictureNZ() const { return Picture(5); }
  /// The face of the target (any target that is no other face: +X).
  TGLBitmap32* GetBitmap32(GLenum target) override;
  void ReleaseBitmap32() override { bitmap_.reset(); }
  /// Version word 256, then six BMP files.
  void SaveToFile(const std::string& fileName) override;
  /// All six read before any is taken: a damaged one keeps the pictures as they were.
  void LoadFromFile(const std::string& fileName) override;

 private:
  std::array<std::unique_ptr<TPicture>, 6> pictures_;
};

/// Registry of image classes by class name.
void RegisterGLTextureImageClass(const TPersistentClass& imageClass);
/// Exact (case-sensitive) class name; none when not registered.
const TPersistentClass* FindGLTextureImageClass(const std::string& className);
/// Registry of picture classes by file extension (stored lower-cased, with the dot).
void RegisterGraphicClassFileExtension(const std::string& extension, const TPersistentClass& graphicClass);
/// A picture loaded from an existing file by its extension; none for a missing file or an
/// extension nobody registered. Loading errors pass on.
std::unique_ptr<TGraphic> CreateGraphicFromFile(const std::string& fileName);

/// Start-up: the five image classes and ".bmp"; shutdown empties both registries.
void InitGLTexture();
void DoneGLTexture();

// ---------------------------------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------------------------------

enum TGLTextureMode { tmDecal, tmModulate, tmBlend, tmReplace };
enum TGLTextureWrap { twBoth, twNone, twVertical, twHorizontal };
enum TGLTextureFormat {
  tfDefault, tfRGB, tfRGBA, tfRGB16, tfRGBA16, tfAlpha, tfLuminance, tfLuminanceAlpha, tfIntensity,
  tfNormalMap, tfRGBAFloat16, tfRGBAFloat32
};
enum TGLTextureImageAlpha {
  tiaDefault, tiaAlphaFromIntensity, tiaSuperBlackTransparent, tiaLuminance, tiaLuminanceSqrt, tiaOpaque,
  tiaTopLeftPointColorTransparent, tiaInverseLuminance, tiaInverseLuminanceSqrt,
  tiaBottomRightPointColorTransparent
};
enum TGLTextureMappingMode {
  tmmUser, tmmObjectLinear, tmmEyeLinear, tmmSphere, tmmCubeMapReflection, tmmCubeMapNormal,
  tmmCubeMapLight0, tmmCubeMapCamera
};
enum TGLTextureCompression { tcDefault, tcNone, tcStandard, tcHighQuality, tcHighSpeed };
enum TGLTextureFilteringQuality { tfIsotropic, tfAnisotropic };
enum TGLTextureChange { tcImage, tcParams };
using TGLTextureChanges = TSet<TGLTextureChange, 8>;

/// Replace tfDefault and tcDefault; a default that is itself tfDefault / tcDefault counts as
/// tfRGBA / tcNone.
extern TGLTextureFormat vDefaultTextureFormat;
extern TGLTextureCompression vDefaultTextureCompression;

/// Set by the scene: the absolute matrix of the light in the scene's first light slot, false when
/// the slot is empty. Cube maps mapped by tmmCubeMapLight0 follow that light; unset, they do not.
extern std::function<bool(const TRenderContextInfo& rci, TMatrix& lightMatrix)> vSceneFirstLightMatrix;

/// The texture of a material: an image, the OpenGL texture made from it at the next Apply after a
/// change, and how it is converted, sampled and combined.
class TGLTexture : public TGLUpdateAbleObject {
  PELU_CLASS(TGLTexture, TGLUpdateAbleObject)

 public:
  /// Owner: a material, a TGLTextureExItem or none.
  explicit TGLTexture(TPersistent* owner);
  ~TGLTexture() override;

  /// None: disabled, a new persistent image, both change flags. A texture: all settings and the
  /// image. A graphic or picture: into the image only.
  void Assign(const TPersistent* source) override;
  /// A multi-texture item hears of it first, then the owner as any value object.
  void NotifyChange(TObject* sender) override;
  void NotifyImageChange();
  void NotifyParamsChange();

  TGLTextureImage* Image() const { return image_.get(); }
  /// None: a new persistent image. Otherwise an image of the given class, assigned from it.
  void SetImage(const TGLTextureImage* image);
  std::string ImageClassName() const { return image_->ClassName(); }
  /// Asserts "Make sure you include the unit for <name> in your uses clause" for an unknown class.
  void SetImageClassName(const std::string& name);
  bool ImageClassNameStored() const;

  TGLTextureImageAlpha ImageAlpha() const { return imageAlpha_; }
  void SetImageAlpha(TGLTextureImageAlpha value);
  float ImageBrightness() const { return imageBrightness_; }
  void SetImageBrightness(float value);
  float ImageGamma() const { return imageGamma_; }
  void SetImageGamma(float value);
  TGLMagFilter MagFilter() const { return magFilter_; }
  void SetMagFilter(TGLMagFilter value);
  TGLMinFilter MinFilter() const { return minFilter_; }
  void SetMinFilter(TGLMinFilter value);
  TGLTextureMode TextureMode() const { return textureMode_; }
  void SetTextureMode(TGLTextureMode value);
  TGLTextureWrap TextureWrap() const { return textureWrap_; }
  void SetTextureWrap(TGLTextureWrap value);
  TGLTextureFormat TextureFormat() const { return textureFormat_; }
  void SetTextureFormat(TGLTextureFormat value);
  TGLTextureCompression Compression() const { return compression_; }
  void SetCompression(TGLTextureCompression value);
  TGLTextureFilteringQuality FilteringQuality() const { return filteringQuality_; }
  void SetFilteringQuality(TGLTextureFilteringQuality value);
  TGLTextureMappingMode MappingMode() const { return mappingMode_; }
  /// Back to tmmUser tells an ITextureChangeTarget owner instead of notifying.
  void SetMappingMode(TGLTextureMappingMode value);
  /// Planes of generated coordinates, (1, 0, 0, 0) until set.
  TGLCoordinates4* MappingSCoordinates();
  TGLCoordinates4* MappingTCoordinates();
  void SetMappingSCoordinates(const TGLCoordinates4* value) { MappingSCoordinates()->Assign(value); }
  void SetMappingTCoordinates(const TGLCoordinates4* value) { MappingTCoordinates()->Assign(value); }
  TGLColor* EnvColor() const { return envColor_.get(); }
  void SetEnvColor(const TGLColor* value);
  bool Disabled() const { return disabled_; }
  /// Tells an ITextureChangeTarget owner, else notifies.
  void SetDisabled(bool value);
  bool Enabled() const { return !disabled_; }
  void SetEnabled(bool value) { SetDisabled(!value); }
  float NormalMapScale() const { return normalMapScale_; }
  /// Re-uploads only for tfNormalMap.
  void SetNormalMapScale(float value);

  TTextureNeededEvent OnTextureNeeded;

  TGLTextureChanges Changes() const { return changes_; }
  /// Compressed size of level 0 after the last upload; -1 when unknown.
  int32_t RequiredMemorySize() const { return requiredMemorySize_; }
  int32_t TexWidth() const { return texWidth_; }
  int32_t TexHeight() const { return texHeight_; }
  TGLTextureHandle* Handle() const { return handle_.get(); }

  /// The OpenGL name; created, parameterised and uploaded when a change flag is set. Needs a
  /// current context.
  virtual GLuint GetHandle();
  GLuint AllocateHandle();
  bool IsHandleAllocated() const { return handle_->Handle() != 0; }
  void DestroyHandles();
  bool IsFloatType() const { return textureFormat_ == tfRGBAFloat16 || textureFormat_ == tfRGBAFloat32; }
  GLint OpenGLTextureFormat() const;

  /// Unit 0, through the render context's state cache.
  void Apply(TRenderContextInfo& rci);
  void UnApply(TRenderContextInfo& rci);
  /// Unit 1.
  void ApplyAsTexture2(TRenderContextInfo& rci, const TMatrix* textureMatrix);
  void UnApplyAsTexture2(TRenderContextInfo& rci, bool reloadIdentityTextureMatrix);
  /// Unit n - 1.
  void ApplyAsTextureN(int n, TRenderContextInfo& rci, const TMatrix* textureMatrix);
  void UnApplyAsTextureN(int n, TRenderContextInfo& rci, bool reloadIdentityTextureMatrix);
  void ApplyMappingMode();
  void UnApplyMappingMode();

 protected:
  virtual void PrepareImage(GLenum target);
  virtual void PrepareParams(GLenum target);

 private:
  void BindImage();
  void ReplaceImage(std::unique_ptr<TGLTextureImage> image);
  void ApplyEnvironment();

  std::unique_ptr<TGLTextureHandle> handle_;
  TGLTextureMode textureMode_ = tmDecal;
  TGLTextureWrap textureWrap_ = twBoth;
  TGLTextureFormat textureFormat_ = tfDefault;
  TGLMinFilter minFilter_ = miLinearMipmapLinear;
  TGLMagFilter magFilter_ = maLinear;
  TGLTextureChanges changes_{tcImage, tcParams};
  bool disabled_ = true;
  std::unique_ptr<TGLTextureImage> image_;
  TGLTextureImageAlpha imageAlpha_ = tiaDefault;
  float imageBrightness_ = 1;
  float imageGamma_ = 1;
  TGLTextureMappingMode mappingMode_ = tmmUser;
  std::unique_ptr<TGLCoordinates4> mapSCoordinates_;
  std::unique_ptr<TGLCoordinates4> mapTCoordinates_;
  TGLTextureCompression compression_ = tcDefault;
  int32_t requiredMemorySize_ = -1;
  TGLTextureFilteringQuality filteringQuality_ = tfIsotropic;
  int32_t texWidth_ = 0;
  int32_t texHeight_ = 0;
  std::unique_ptr<TGLColor> envColor_;
  float normalMapScale_ = 0.125f;
};

// ---------------------------------------------------------------------------------------------------
// Multi-texture list
// ---------------------------------------------------------------------------------------------------

/// A texture bound to a chosen unit with its own texture-coordinate offset and scale.
class TGLTextureExItem : public TCollectionItem, public ITextureChangeTarget {
 public:
  /// TextureIndex starts as the item's collection ID.
  explicit TGLTextureExItem(TCollection* collection);
  ~TGLTextureExItem() override;

  void Assign(const TPersistent* source) override;
  std::string DisplayName() const override;

  TGLTexture* Texture() const { return texture_.get(); }
  void SetTexture(const TGLTexture* texture);
  int32_t TextureIndex() const { return textureIndex_; }
  /// Negative becomes 0.
  void SetTextureIndex(int32_t index);
  TGLCoordinates3* TextureOffset() const { return textureOffset_.get(); }
  void SetTextureOffset(const TGLCoordinates3* value);
  TGLCoordinates3* TextureScale() const { return textureScale_.get(); }
  void SetTextureScale(const TGLCoordinates3* value);
  bool TextureMatrixIsIdentity() const { return textureMatrixIsIdentity_; }
  const TMatrix& TextureMatrix() const { return textureMatrix_; }

  /// The material that owns the list hears of it.
  void NotifyChange(TObject* sender);
  void TextureMapChanged(TObject* sender) override;
  void CalculateTextureMatrix();

  void Apply(TRenderContextInfo& rci);
  void UnApply(TRenderContextInfo& rci);

 private:
  std::unique_ptr<TGLTexture> texture_;
  int32_t textureIndex_ = 0;
  std::unique_ptr<TGLCoordinates3> textureOffset_;
  std::unique_ptr<TGLCoordinates3> textureScale_;
  bool textureMatrixIsIdentity_ = true;
  TMatrix textureMatrix_ = IdentityHmgMatrix;
  bool applied_ = false;
};

class TGLTextureEx : public TOwnedCollection {
 public:
  /// `owner`: the material.
  explicit TGLTextureEx(TPersistent* owner);

  TGLTextureExItem* Add() { return static_cast<TGLTextureExItem*>(TCollection::Add()); }
  TGLTextureExItem* Items(int32_t index) const { return static_cast<TGLTextureExItem*>(TCollection::Items(index)); }
  TPersistent* Owner() const { return owner_; }

  /// Recomputes every item's texture matrix (after loading).
  void EndLoading();
  /// Some item for `index` has an enabled texture.
  bool IsTextureEnabled(int32_t index) const;
  /// Only with GL_ARB_multitexture; items past GL_MAX_TEXTURE_UNITS_ARB are skipped.
  void Apply(TRenderContextInfo& rci);
  void UnApply(TRenderContextInfo& rci);

 private:
  TPersistent* owner_;
};
