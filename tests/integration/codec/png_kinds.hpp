#pragma once
// PNG files of every kind, written chunk by chunk (zlib for the image data), so
// that the decoders can be compared on kinds no encoder at hand writes: palettes
// and grey of 1 to 8 bits, 16-bit samples, tRNS on palette, grey and colour,
// Adam7 interlacing, every row filter, gAMA, iCCP and eXIf.
#include <string>
#include <utility>

namespace gbx::test {

struct PngKind {
  PngKind(std::string kindName, int colour, int depth)
      : name(std::move(kindName)), colorType(colour), bitDepth(depth) {}

  // Copies of this kind with one more trait.
  [[nodiscard]] PngKind transparent() const {
    return with([](PngKind& k) { k.transparency = true; });
  }
  [[nodiscard]] PngKind interlace() const {
    return with([](PngKind& k) { k.interlaced = true; });
  }
  [[nodiscard]] PngKind opaque() const {
    return with([](PngKind& k) { k.opaqueAlpha = true; });
  }
  [[nodiscard]] PngKind withGamma() const {
    return with([](PngKind& k) { k.gamma = true; });
  }
  [[nodiscard]] PngKind withProfile(std::string profile) const {
    return with([&profile](PngKind& k) { k.iccProfile = std::move(profile); });
  }
  [[nodiscard]] PngKind turned(int exifOrientation) const {
    return with([exifOrientation](PngKind& k) { k.orientation = exifOrientation; });
  }

  std::string name;
  int colorType;              // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
  int bitDepth;               // 1, 2, 4, 8 or 16, as the colour type allows
  bool transparency = false;  // a tRNS chunk: per palette entry, or one colour made transparent
  bool interlaced = false;    // Adam7
  bool opaqueAlpha = false;   // every alpha sample at its maximum
  bool gamma = false;         // a gAMA chunk of 1/1.8, which no decoder here applies
  std::string iccProfile;     // an iCCP chunk holding this profile
  int orientation = 0;        // an eXIf chunk with this orientation (0: none)

 private:
  template <typename Change>
  [[nodiscard]] PngKind with(Change change) const {
    PngKind copy = *this;
    change(copy);
    return copy;
  }
};

// A width x height picture of that kind: samples from a fixed pattern, rows
// filtered in turn with each of the five filters.
[[nodiscard]] std::string pngOfKind(const PngKind& kind, int width, int height);

}  // namespace gbx::test
