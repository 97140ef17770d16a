#pragma once
// Pictures made on the spot for the codec tests, their encodings, and the one
// libvips runtime of the test program.
#include <string>
#include <vector>
#include <vips/vips8>

#include "platform/codec/vips_runtime.hpp"

namespace gbx::test {

// Started on first use and shut down when the test program ends, as libvips
// can only be started once per process.
platform::VipsRuntime& vipsRuntime();

// An 8-bit picture filled with one colour (3 or 4 values).
vips::VImage solid(int width, int height, const std::vector<double>& colour);

// A small picture that looks like an app window: panels, lines of text, and a
// noisy patch standing in for a photo.
vips::VImage screenshotLike(int width, int height);

// Alternating black and white pixels: tiny as PNG, costly for lossy encoders.
vips::VImage checkerboard(int width, int height);

// Random pixels: a picture that compresses badly.
vips::VImage noise(int width, int height);

std::string pngBytes(const vips::VImage& image);
std::string jpegBytes(const vips::VImage& image, int orientation = 1);
std::string encodedAs(const vips::VImage& image, const char* suffix);

vips::VImage decoded(const std::string& bytes);

// The picture's pixel at (x, y) as a list of band values.
std::vector<double> pixelAt(const vips::VImage& image, int x, int y);

}  // namespace gbx::test
