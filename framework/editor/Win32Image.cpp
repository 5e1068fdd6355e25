// PNG reading and writing on Windows with the Windows Imaging Component. It is
// the system's own decoder (every Windows since Vista has it, and wine
// implements it), so the module carries no image library of its own: Debian
// packages no PNG decoder built for this target.
#include "framework/editor/Image.h"

#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <climits>
#include <string>

namespace OvrinPlug {
namespace {

// COM on the calling thread for the length of one call. A thread that already
// runs COM in the other apartment model is used as it is.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

// Owns one interface reference.
template <typename T>
class Ref {
 public:
  Ref() = default;
  ~Ref() {
    if (p_ != nullptr) p_->Release();
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T** put() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

bool make_factory(Ref<IWICImagingFactory>& factory) {
  return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(factory.put())));
}

}  // namespace

std::optional<Image> decode_png(std::span<const std::uint8_t> png) {
  if (png.empty() || png.size() > UINT_MAX) return std::nullopt;
  const ComScope com;
  if (!com.usable()) return std::nullopt;
  Ref<IWICImagingFactory> factory;
  Ref<IWICStream> stream;
  Ref<IWICBitmapDecoder> decoder;
  Ref<IWICBitmapFrameDecode> frame;
  Ref<IWICFormatConverter> converter;
  // The stream only reads the bytes, although its signature takes them mutable.
  if (!make_factory(factory) || FAILED(factory->CreateStream(stream.put())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(png.data()),
                                          static_cast<DWORD>(png.size()))))
    return std::nullopt;
  // The PNG decoder only: anything else is refused rather than guessed at.
  if (FAILED(factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.put())) ||
      FAILED(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand)) ||
      FAILED(decoder->GetFrame(0, frame.put())))
    return std::nullopt;
  UINT width = 0;
  UINT height = 0;
  if (FAILED(frame->GetSize(&width, &height)) || width == 0 || height == 0 || width > 16384 ||
      height > 16384)
    return std::nullopt;
  // Straight (not premultiplied) BGRA: in memory the 0xAARRGGBB words of Image.
  if (FAILED(factory->CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return std::nullopt;
  Image image(static_cast<int>(width), static_cast<int>(height));
  const UINT stride = width * 4;
  if (FAILED(converter->CopyPixels(nullptr, stride, stride * height,
                                   reinterpret_cast<BYTE*>(image.pixels.data()))))
    return std::nullopt;
  return image;
}

bool write_png(const Image& image, const std::string& path) {
  if (image.width <= 0 || image.height <= 0) return false;
  const int wide_length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  if (wide_length <= 0) return false;
  std::wstring wide_path(static_cast<std::size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide_path.data(), wide_length);

  const ComScope com;
  if (!com.usable()) return false;
  Ref<IWICImagingFactory> factory;
  Ref<IWICStream> stream;
  Ref<IWICBitmapEncoder> encoder;
  Ref<IWICBitmapFrameEncode> frame;
  if (!make_factory(factory) || FAILED(factory->CreateStream(stream.put())) ||
      FAILED(stream->InitializeFromFilename(wide_path.c_str(), GENERIC_WRITE)) ||
      FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put())) ||
      FAILED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(frame.put(), nullptr)) || FAILED(frame->Initialize(nullptr)))
    return false;
  const UINT width = static_cast<UINT>(image.width);
  const UINT height = static_cast<UINT>(image.height);
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  if (FAILED(frame->SetSize(width, height)) || FAILED(frame->SetPixelFormat(&format)) ||
      format != GUID_WICPixelFormat32bppBGRA)
    return false;
  const UINT stride = width * 4;
  // WritePixels only reads, although its signature takes the pixels mutable.
  auto* pixels = reinterpret_cast<BYTE*>(const_cast<std::uint32_t*>(image.pixels.data()));
  return SUCCEEDED(frame->WritePixels(height, stride, stride * height, pixels)) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

}  // namespace OvrinPlug
