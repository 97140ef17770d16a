// Names of files on the Desktop (any program, or a downloaded archive, can make
// them): whether one is a screenshot, its name, its text on the bridge, its key
// in the upload history, its upload type and the name its recompressed
// rendition gets. Input: the path's raw bytes.
#include "core/text.hpp"
#include "harness/fuzz_input.hpp"
#include "host/discovery/image_file.hpp"
#include "host/discovery/path_text.hpp"
#include "ui/recompress/with_target_extension.hpp"
#include "ui/records/history_rules.hpp"
#include "ui/records/utf16_prefix.hpp"
#include "ui/service/mime_type.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gbx;
  const std::string_view bytes = fuzz::asText(data, size);
  const std::filesystem::path path{std::string(bytes)};

  const auto name = host::final_component(path);
  if (name) {
    fuzz::check(!name->empty() && name->find('/') == std::string_view::npos,
                "a final component is not a name");
  }
  if (host::is_image_file(path)) {
    fuzz::check(name.has_value() && core::isValidUtf8(*name) && !name->starts_with('.'),
                "a hidden or unnamed file, or one whose name is not UTF-8, counts as a screenshot");
  }
  const std::string text = host::path_text(path);
  fuzz::check(core::isValidUtf8(text), "a path's bridge text is not UTF-8");
  fuzz::check(core::isValidUtf8(ui::historyKey(text)), "a history key is not UTF-8");
  fuzz::check(ui::historyKey(text) == ui::historyKey(ui::historyKey(text)),
              "a history key is not its own key");

  const std::string type = ui::mimeTypeForFileName(text);
  fuzz::check(type == "image/png" || type == "image/jpeg" || type == "image/webp" ||
                  type == "application/octet-stream",
              "an upload type off the list");

  for (const std::size_t units : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{500}}) {
    const std::string_view prefix = ui::utf16Prefix(text, units);
    fuzz::check(text.starts_with(prefix) && core::isValidUtf8(prefix), "a cut text is not a whole prefix");
  }

  for (const char* encodedType : {"image/webp", "image/jpeg", ""}) {
    const ui::FileObject renamed =
        ui::withTargetExtension(platform::EncodedImage{"bytes", encodedType}, text, "image/webp");
    fuzz::check(renamed.name.ends_with(".webp") || renamed.name.ends_with(".jpg"),
                "a rendition without its extension");
  }
  return 0;
}
