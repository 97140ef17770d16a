#pragma once
// How the codec works: which library reads PNG files and how hard the encoders
// work. The defaults are what the program ships with; the benchmark varies them
// to show what each choice costs or saves.
namespace gbx::platform {

// Both give the same pixels and metadata; libspng decodes faster.
enum class PngDecoder { libspng, libvips };

struct EncoderSettings {
  // libwebp method, 0 (fastest) to 6 (smallest).
  int webpEffort = 2;
  // Optimised Huffman tables: a few per cent smaller JPEGs for more CPU.
  bool jpegOptimizeCoding = false;
  // 4:2:0 chroma at every quality, as web engines encode; otherwise libvips keeps
  // full-resolution chroma at quality 90 and above.
  bool jpegChromaSubsampling = true;
  PngDecoder pngDecoder = PngDecoder::libspng;
};

}  // namespace gbx::platform
