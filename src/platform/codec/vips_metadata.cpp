/*
 * Finds the descriptive header fields of a libvips picture by name and takes them off, either in
 * place or on a copy. Both public functions share one field list, so they agree on what counts as
 * metadata.
 */
#include "platform/codec/vips_metadata.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace gbx::platform {
namespace {

using vips::VImage;

bool isMetadata(std::string_view field) {
  return field == VIPS_META_EXIF_NAME || field == VIPS_META_XMP_NAME || field == VIPS_META_IPTC_NAME ||
         field == VIPS_META_ICC_NAME || field == VIPS_META_PHOTOSHOP_NAME || field == VIPS_META_ORIENTATION ||
         field.starts_with("exif-") || field.starts_with("png-comment-") || field == "gif-comment";
}

// The names are copied out before the array is freed, so a caller can remove fields while walking
// the result.
std::vector<std::string> metadataFields(const VImage& image) {
  std::vector<std::string> found;
  gchar** fields = vips_image_get_fields(image.get_image());
  for (gchar** f = fields; *f != nullptr; ++f) {
    if (isMetadata(*f)) {
      found.emplace_back(*f);
    }
  }
  g_strfreev(fields);
  return found;
}

}  // namespace

// The encoders' own strip option is not relied on alone: libvips 8.14 still
// writes EXIF into WebP files with it.
VImage withoutMetadata(const VImage& image) {
  if (metadataFields(image).empty()) {
    return image;
  }
  // The copy shares the pixels but has its own header, so other holders of the image keep their
  // fields.
  VImage bare = image.copy();
  removeMetadata(bare);
  return bare;
}

void removeMetadata(VImage& image) {
  for (const std::string& field : metadataFields(image)) {
    image.remove(field.c_str());
  }
}

}  // namespace gbx::platform
