#pragma once
// A PNG decoded by libspng on one thread while libvips already reads the rows
// decoded so far on others: the ladder scales its largest size from the top of
// the picture while the bottom is still being inflated, so that the second
// core is not idle for the whole decode. Only plain pictures are streamed (8-bit
// RGB, no transparency, not interlaced, no ICC profile, upright), those whose
// decoded rows are the upright picture as they stand.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vips/vips8>

namespace gbx::platform {

class StreamedPng : public std::enable_shared_from_this<StreamedPng> {
 public:
  // nullptr unless bytes (whose libvips header is header) can be streamed.
  [[nodiscard]] static std::shared_ptr<StreamedPng> open(const std::string& bytes,
                                                         const vips::VImage& header);

  // Decodes every row, letting readers of growing() go on as rows arrive. On
  // a failure the readers fail as well and false is returned. Call once.
  [[nodiscard]] bool decode(const std::string& bytes);

  // The picture as libvips sees it while it is decoded: asking for a part waits
  // until its rows are there, and fails once the decoding has failed.
  [[nodiscard]] vips::VImage growing();

  // The whole picture in memory, without metadata, once decode() gave true: what
  // decodeUpright gives for the same bytes.
  [[nodiscard]] const vips::VImage& picture() const { return picture_; }

  // decode() has failed.
  [[nodiscard]] bool failed();

  // Public for std::make_shared only; use open().
  struct Token {};
  StreamedPng(Token /*token*/, vips::VImage picture);

 private:
  void publish(int rows, bool failed);
  [[nodiscard]] bool waitForRows(int rows);
  static int fillRegion(VipsRegion* out, void* sequence, void* picture, void* self, gboolean* stop);

  vips::VImage picture_;
  std::mutex mutex_;
  std::condition_variable rowsArrived_;
  int rowsDone_ = 0;
  bool failed_ = false;
};

}  // namespace gbx::platform
