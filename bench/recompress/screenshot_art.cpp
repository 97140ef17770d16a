/*
 * Paints a synthetic editor window from rectangles, circles, Pango text and a generated photo. The
 * layout is worked out in logical points, and Painter multiplies by the display scale as it draws
 * on one in-memory canvas. Layers go on from back to front, and several of them hide what an
 * earlier one spilled past its edge, so the drawing order matters. One random generator supplies
 * the words and the listed file sizes, so an added or removed draw changes the choices that follow
 * it.
 */
#include "recompress/screenshot_art.hpp"

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

namespace gbx::bench {
namespace {

using vips::VImage;
using Colour = std::vector<double>;

// Splits 0xRRGGBB into the three band values libvips takes: 0xff5f57 becomes {255, 95, 87}.
Colour hex(unsigned rgb) {
  return {static_cast<double>((rgb >> 16) & 0xff), static_cast<double>((rgb >> 8) & 0xff),
          static_cast<double>(rgb & 0xff)};
}

// Makes plain text fit for Pango markup. Each input character is looked at once, so the ampersands
// of the entities written here are not escaped again.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out += c;
    }
  }
  return out;
}

// Takes plain text, not markup: the text is escaped here, so passing in a finished span would show
// its tags as letters.
std::string span(const char* colour, const std::string& text) {
  return std::string("<span foreground=\"") + colour + "\">" + escaped(text) + "</span>";
}

// Draws in logical points onto an RGB canvas held in memory.
class Painter {
 public:
  // The draw calls change pixels in place, so the black image is first turned into real memory
  // with copy_memory. The cast and the sRGB tag make it an ordinary 8-bit colour picture with
  // three bands.
  Painter(int logicalWidth, int logicalHeight, int scale)
      : scale_(scale),
        canvas_(VImage::black(logicalWidth * scale, logicalHeight * scale, VImage::option()->set("bands", 3))
                    .cast(VIPS_FORMAT_UCHAR)
                    .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                    .copy_memory()) {}

  void rect(unsigned rgb, int x, int y, int w, int h) {
    canvas_.draw_rect(hex(rgb), x * scale_, y * scale_, w * scale_, h * scale_,
                      VImage::option()->set("fill", true));
  }

  void circle(unsigned rgb, int cx, int cy, int r) {
    canvas_.draw_circle(hex(rgb), cx * scale_, cy * scale_, r * scale_, VImage::option()->set("fill", true));
  }

  // Pango markup at font ("DejaVu Sans Mono 10"), top-left at (x, y), clipped to maxWidth points.
  void text(const std::string& markup, const char* font, int x, int y, int maxWidth) {
    // The dpi grows with the scale, so a font size keeps its proportion to the layout: 10 points
    // are about 13 pixels high at scale 1 and 27 at scale 2. No width is given, so long lines are
    // cut off in paste rather than wrapped. The rgba option keeps the markup's colours and adds
    // the alpha that paste blends with.
    VImage rendered = VImage::text(
        markup.c_str(), VImage::option()->set("font", font)->set("dpi", 96 * scale_)->set("rgba", true));
    paste(rendered, x * scale_, y * scale_, maxWidth * scale_);
  }

  // The position is in points but the picture is drawn pixel for pixel, so the caller must have
  // made it at the display scale already.
  void picture(const VImage& rgb, int x, int y) { canvas_.draw_image(rgb, x * scale_, y * scale_); }

  [[nodiscard]] int scale() const { return scale_; }
  // Shares the canvas's pixels instead of copying them, so call it once drawing is finished.
  [[nodiscard]] VImage result() const { return canvas_; }

 private:
  void paste(const VImage& rgba, int px, int py, int maxWidth) {
    // Cuts the overlay to the part that lies on the canvas, because crop fails on an area outside
    // the image. Only the right and bottom edges are handled, so px and py must not be negative.
    const int w = std::min({rgba.width(), maxWidth, canvas_.width() - px});
    const int h = std::min(rgba.height(), canvas_.height() - py);
    if (w <= 0 || h <= 0) {
      return;
    }
    // Blending needs alpha on both sides, so the canvas area gets an opaque fourth band, which is
    // dropped again after the blend.
    VImage under = canvas_.crop(px, py, w, h).bandjoin_const({255});
    // copy_memory finishes the blend before draw_image writes: the pipeline reads from the same
    // canvas area that is about to be overwritten.
    VImage over = under.composite2(rgba.crop(0, 0, w, h), VIPS_BLEND_MODE_OVER)
                      .extract_band(0, VImage::option()->set("n", 3))
                      .cast(VIPS_FORMAT_UCHAR)
                      .copy_memory();
    canvas_.draw_image(over, px, py);
  }

  int scale_;
  VImage canvas_;
};

// Sky, sun, hills and grain: the texture of a photograph.
VImage photo(int width, int height, int seed) {
  // Band 0 of xy holds each pixel's x and band 1 its y, so v runs from 0 at the top to nearly 1 at
  // the bottom. The sky's red therefore climbs from 90 to about 200.
  const VImage xy = VImage::xyz(width, height);
  const VImage v = xy[1] / static_cast<double>(height);
  const VImage sky = VImage::bandjoin({v * 110 + 90, v * 80 + 140, v * 30 + 210});
  const VImage ridge =
      VImage::perlin(width, height, VImage::option()->set("cell_size", width / 3)->set("seed", seed));
  // The horizon lies at 55% of the height, and the coarse noise moves it up or down by about 12%
  // of the height, which gives the hills.
  const VImage ground = (v - 0.55 - ridge * 0.12) > 0;
  const VImage texture = VImage::perlin(
      width, height, VImage::option()->set("cell_size", std::max(8, width / 40))->set("seed", seed + 1));
  const VImage land = VImage::bandjoin({texture * 40 + 70 + v * 40, texture * 50 + 110, texture * 25 + 50});
  VImage scene = ground.ifthenelse(land, sky);
  // A disc centred at 75% of the width and 25% of the height, with a radius of a tenth of the
  // height: for 300 rows the limit is 900, which is 30 squared.
  const VImage sun =
      ((xy[0] - width * 0.75).pow(2) + (xy[1] - height * 0.25).pow(2)) < (height * height * 0.01);
  scene = sun.ifthenelse(Colour{255, 240, 200}, scene).gaussblur(0.8);
  const VImage grain = VImage::gaussnoise(
      width, height, VImage::option()->set("sigma", 7)->set("mean", 0)->set("seed", seed + 2));
  // The grain is added after the blur, which would otherwise smooth it away. The cast clips sums
  // outside 0 to 255 instead of wrapping them.
  return (scene + grain).cast(VIPS_FORMAT_UCHAR).copy_memory();
}

const std::array<const char*, 12> kWords = {"buffer", "index",  "offset", "result", "request", "count",
                                            "handle", "stream", "value",  "config", "parser",  "entry"};

// Gives one line as markup. Pieces outside span() go in unescaped, so they have to be valid markup
// already, as with the entities around Entry.
std::string codeLine(std::mt19937& rng, int number) {
  std::uniform_int_distribution<std::size_t> word(0, kWords.size() - 1);
  std::uniform_int_distribution<int> kind(0, 5);
  std::uniform_int_distribution<int> indent(0, 3);
  // Pads the line number to four columns so that the code lines up: 7 gets three spaces, 42 two
  // and 100 one.
  std::string line = span("#858585", (number < 10    ? "   "
                                      : number < 100 ? "  "
                                                     : " ") +
                                         std::to_string(number)) +
                     "   " + std::string(static_cast<std::size_t>(indent(rng)) * 2, ' ');
  switch (kind(rng)) {
    case 0:
      return line + span("#569cd6", "const auto ") + span("#9cdcfe", kWords[word(rng)]) + " = " +
             span("#dcdcaa", std::string(kWords[word(rng)]) + "From") + "(" +
             span("#9cdcfe", kWords[word(rng)]) + ", " + span("#b5cea8", std::to_string(number * 37 % 4096)) +
             ");";
    case 1:
      return line + span("#c586c0", "if ") + "(" + span("#9cdcfe", kWords[word(rng)]) + " > " +
             span("#b5cea8", std::to_string(number % 97)) + ") {";
    case 2:
      return line + span("#6a9955", std::string("// keep the ") + kWords[word(rng)] + " until the " +
                                        kWords[word(rng)] + " is done");
    case 3:
      return line + span("#c586c0", "return ") +
             span("#ce9178", std::string("\"") + kWords[word(rng)] + "\"") + ";";
    case 4:
      return line + span("#4ec9b0", "std::vector") + "&lt;" + span("#4ec9b0", "Entry") + "&gt; " +
             span("#9cdcfe", kWords[word(rng)]) + "s;";
    default:
      return line + "}";
  }
}

}  // namespace

VImage drawAppWindow(int logicalWidth, int logicalHeight, int scale) {
  Painter p(logicalWidth, logicalHeight, scale);
  // Seeded from the logical size without the scale, so a window drawn at scale 1 and at scale 2
  // shows the same words and rows.
  std::mt19937 rng(static_cast<unsigned>(logicalWidth * 31 + logicalHeight));
  const int W = logicalWidth;
  const int H = logicalHeight;
  // Integer percentages keep the edges on whole points: a width of 1440 gives 892.
  const int editorRight = W * 62 / 100;

  // Title bar and window controls.
  p.rect(0xdedede, 0, 0, W, 28);
  p.circle(0xff5f57, 14, 14, 6);
  p.circle(0xfebc2e, 34, 14, 6);
  p.circle(0x28c840, 54, 14, 6);
  p.text(span("#333333", "glimmerbox-desktop — ladder.cpp — Editor"), "DejaVu Sans 9.5", W / 2 - 140, 7, 400);

  // Activity bar and file tree.
  p.rect(0x333333, 0, 28, 48, H - 50);
  for (int i = 0; i < 6; ++i) {
    p.rect(i == 1 ? 0xffffff : 0x858585, 14, 44 + i * 44, 20, 20);
  }
  p.rect(0x252526, 48, 28, 252, H - 50);
  p.text(span("#bbbbbb", "EXPLORER"), "DejaVu Sans Bold 8", 64, 36, 200);
  std::uniform_int_distribution<std::size_t> word(0, kWords.size() - 1);
  for (int row = 0, y = 58; y < H - 60; ++row, y += 22) {
    if (row == 7) {
      p.rect(0x37373d, 48, y - 3, 252, 22);
    }
    // Every fifth row is a folder at the left edge; the others are files one to three steps in, so
    // row 4 gets 1 + 4 % 3 = 2.
    const int depth = (row % 5 == 0) ? 0 : 1 + row % 3;
    const std::string name = row % 5 == 0 ? std::string("▸ ") + kWords[word(rng)]
                                          : std::string(kWords[word(rng)]) + "_" + kWords[word(rng)] + ".cpp";
    // A name three steps in starts at 106 and may reach 336, past the tree's edge at 300; the
    // editor painted next covers the excess.
    p.text(span(row % 5 == 0 ? "#e0e0e0" : "#cccccc", name), "DejaVu Sans 9.5", 64 + depth * 14, y, 230);
  }

  // Editor: tabs, code, and a terminal below.
  p.rect(0x2d2d2d, 300, 28, editorRight - 300, 35);
  // The tabs have fixed widths and the last ends at 899, so in a narrower editor the preview
  // panel, painted later, hides what sticks out.
  for (int t = 0; t < 4; ++t) {
    p.rect(t == 0 ? 0x1e1e1e : 0x2d2d2d, 300 + t * 150, 28, 149, 35);
    p.text(span(t == 0 ? "#ffffff" : "#969696", std::string(kWords[word(rng)]) + ".cpp"), "DejaVu Sans 9.5",
           316 + t * 150, 38, 130);
  }
  const int terminalTop = H * 72 / 100;
  p.rect(0x1e1e1e, 300, 63, editorRight - 300, terminalTop - 63);
  std::string code;
  int number = 1;
  // The step of 19 only decides how many lines are made; the spacing comes from the font, since
  // the block is drawn as one text. With H = 900, terminalTop is 648 and 30 lines are made.
  for (int y = 70; y + 19 < terminalTop; y += 19) {
    // Punctuation left outside the coloured spans takes the editor's text colour.
    code += "<span foreground=\"#d4d4d4\">" + codeLine(rng, number++) + "</span>\n";
  }
  p.text(code, "DejaVu Sans Mono 10", 308, 70, editorRight - 316);
  // Painted after the code, so code lines that run too low disappear behind the terminal.
  p.rect(0x181818, 300, terminalTop, editorRight - 300, H - 22 - terminalTop);
  std::string terminal;
  for (int y = terminalTop + 30; y + 18 < H - 22; y += 18) {
    terminal += "<span foreground=\"#cccccc\">" + span("#23d18b", "me@host") + ":" +
                span("#3b8eea", "~/glimmerbox") + "$ " +
                escaped(std::string("ctest -R ") + kWords[word(rng)] + " --output-on-failure") + "</span>\n";
  }
  p.rect(0x252526, 300, terminalTop, editorRight - 300, 26);
  p.text(span("#e7e7e7", "TERMINAL     PROBLEMS     OUTPUT"), "DejaVu Sans 8.5", 316, terminalTop + 6, 400);
  p.text(terminal, "DejaVu Sans Mono 9.5", 308, terminalTop + 32, editorRight - 316);

  // Preview panel: heading, photo, caption, table.
  const int panelLeft = editorRight;
  const int panelWidth = W - panelLeft;
  p.rect(0xf3f3f3, panelLeft, 28, panelWidth, H - 50);
  p.text(span("#1e1e1e", "Preview"), "DejaVu Sans Bold 13", panelLeft + 20, 40, panelWidth - 40);
  const int photoWidth = panelWidth - 40;
  const int photoHeight = photoWidth * 6 / 10;
  // The photo is generated in real pixels, hence the multiplication by scale here; picture()
  // scales only the position.
  p.picture(photo(photoWidth * scale, photoHeight * scale, logicalWidth), panelLeft + 20, 72);
  const int tableTop = 72 + photoHeight + 16;
  p.text(span("#555555", "Mountain lake at dusk, uploaded from the desktop app. Recompressed before upload."),
         "DejaVu Sans 9", panelLeft + 20, tableTop - 4, panelWidth - 40);
  p.rect(0xe1e1e1, panelLeft + 20, tableTop + 18, panelWidth - 40, 24);
  p.text(span("#333333", "Name                         Size        Modified"), "DejaVu Sans Bold 9",
         panelLeft + 28, tableTop + 22, panelWidth - 56);
  std::uniform_int_distribution<int> kib(12, 9000);
  for (int row = 0, y = tableTop + 42; y + 24 < H - 30; ++row, y += 24) {
    p.rect(row % 2 == 0 ? 0xffffff : 0xf7f7f7, panelLeft + 20, y, panelWidth - 40, 24);
    // The modulos keep each part in range: in row 8 the minutes are 10 + 56 % 50 = 16, so they
    // have two digits in every row.
    std::string line = std::string("Screenshot 2024-0") + std::to_string(1 + row % 9) + "-1" +
                       std::to_string(row % 10) + ".png     " + std::to_string(kib(rng)) + " KB     " +
                       std::to_string(1 + row % 12) + ":" + std::to_string(10 + row * 7 % 50) + " PM";
    p.text(span("#3c3c3c", line), "DejaVu Sans 9", panelLeft + 28, y + 4, panelWidth - 56);
  }

  // Status bar.
  p.rect(0x007acc, 0, H - 22, W, 22);
  p.text(span("#ffffff", "main*   ⊗ 0  ⚠ 2     Ln 42, Col 17   Spaces: 2   UTF-8   LF   C++   Linux"),
         "DejaVu Sans 8.5", 12, H - 18, W - 24);
  return p.result();
}

}  // namespace gbx::bench
