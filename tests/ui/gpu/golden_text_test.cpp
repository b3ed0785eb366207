// Golden images for what pixel probes cannot express: text in the four
// built-in faces and wavy underlines, rendered on the CPU driver at scale 1
// and compared with committed PNG files, each channel within a tolerance.
//
// After an intended change in how text or underlines look, write the
// files anew and look at them before committing:
//   ZELTA_UPDATE_GOLDEN=1 ./ui_tests --gtest_filter='GoldenText*'
// A failing run saves what it drew to <build>/test-frames/gpu/golden-*.png.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ui/gpu/gpu_fixture.hpp"
#include "ui/system_text_shaper.hpp"
#include "ui/text/text_fixture.hpp"

namespace ui::gpu_test {
namespace {

using text_test::builtin_font;
using text_test::make_text_system;

std::filesystem::path golden_dir() {
  return std::filesystem::path(ZELTA_TEST_DATA_DIR).parent_path() / "gpu" / "data";
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Reads back what encode_png writes, and nothing else: 8-bit RGBA, no
// interlace, every row of filter type 0. Pixels keep straight alpha.
std::optional<RgbaImage> decode_png(const std::vector<std::uint8_t>& file) {
  static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (file.size() < 8 || !std::equal(std::begin(signature), std::end(signature), file.begin())) return std::nullopt;
  RgbaImage image;
  std::vector<std::uint8_t> packed;
  bool header = false, end = false;
  for (std::size_t at = 8; at + 12 <= file.size() && !end;) {
    const std::uint32_t length = be32(&file[at]);
    if (length > file.size() - at - 12) return std::nullopt;
    const std::string type(file.begin() + static_cast<std::ptrdiff_t>(at + 4), file.begin() + static_cast<std::ptrdiff_t>(at + 8));
    const std::uint8_t* data = &file[at + 8];
    if (type == "IHDR") {
      if (length != 13 || data[8] != 8 || data[9] != 6 || data[10] != 0 || data[11] != 0 || data[12] != 0)
        return std::nullopt;
      image.width = be32(data);
      image.height = be32(data + 4);
      header = image.width > 0 && image.height > 0 && image.width <= 8192 && image.height <= 8192;
    } else if (type == "IDAT") {
      packed.insert(packed.end(), data, data + length);
    } else if (type == "IEND") {
      end = true;
    }
    at += 12 + length;
  }
  if (!header || !end) return std::nullopt;
  const std::size_t row = std::size_t{image.width} * 4;
  std::vector<std::uint8_t> raw((row + 1) * image.height);
  uLongf raw_size = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &raw_size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      raw_size != raw.size())
    return std::nullopt;
  image.pixels.reserve(row * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* line = &raw[y * (row + 1)];
    if (line[0] != 0) return std::nullopt;
    image.pixels.insert(image.pixels.end(), line + 1, line + 1 + row);
  }
  return image;
}

std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Lines of text drawn as a program draws them: shaped by the text system,
// glyph sprites at the pen's subpixel offset, the baseline on a pixel row.
class GoldenText : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    text_system_ = make_text_system(false);
    shaper_ = std::make_unique<SystemTextShaper>(text_system_);
  }

  // Shapes `text` in `font` and paints it with its left end at `pen`.
  std::shared_ptr<const ShapedLine> paint_text(Scene& scene, std::string_view text, Font font, Point pen,
                                               Hsla color, float size) {
    // Ligatures off, as the terminal draws: each character its own glyph.
    font.features = {feature("calt", 0)};
    TextRun run = text_test::run_of(text.size(), std::move(font));
    run.color = color;
    auto line = shaper_->shape_line(text, size, std::span<const TextRun>(&run, 1));
    shaper_->paint_glyphs(*line, 0, line->len(), pen, 1, no_clip(), 1, scene);
    return line;
  }

  // Renders, then writes the golden file or compares with it.
  void check_golden(const std::string& name, const Scene& scene, SizePx size) {
    const RgbaImage frame = render(scene, size, {.scale = 1, .clear = rgb(0x202020)}, atlases_of(*text_system_));
    ASSERT_EQ(frame.pixels.size(), std::size_t{size.width} * size.height * 4);
    const std::filesystem::path path = golden_dir() / (name + ".png");
    const char* update = std::getenv("ZELTA_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
      std::filesystem::create_directories(golden_dir());
      const auto written = write_png(path.string(), frame);
      ASSERT_TRUE(written.ok()) << written.error();
      GTEST_SKIP() << "wrote " << path.string();
    }
    // The frame is opaque, so the file's straight alpha is the frame itself:
    // reading our own encoding back checks the decoder too.
    const auto drawn = decode_png(encode_png(frame));
    ASSERT_TRUE(drawn);
    ASSERT_EQ(drawn->pixels, frame.pixels);

    const auto bytes = read_file(path);
    ASSERT_TRUE(bytes) << "no golden image " << path.string() << "; make it with ZELTA_UPDATE_GOLDEN=1";
    const auto golden = decode_png(*bytes);
    ASSERT_TRUE(golden) << path.string() << " is not a PNG this test reads";
    ASSERT_EQ(golden->width, size.width);
    ASSERT_EQ(golden->height, size.height);

    // Small differences in blending are allowed; a glyph a pixel off, a
    // wrong face or a missing wave is far beyond it.
    constexpr int tolerance = 12;
    std::size_t off = 0;
    std::string first;
    for (std::uint32_t y = 0; y < size.height; ++y)
      for (std::uint32_t x = 0; x < size.width; ++x) {
        const std::size_t i = (std::size_t{y} * size.width + x) * 4;
        for (int c = 0; c < 4; ++c)
          if (std::abs(int{drawn->pixels[i + c]} - int{golden->pixels[i + c]}) > tolerance) {
            if (off++ == 0)
              first = std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c) + ": drawn " +
                      std::to_string(drawn->pixels[i + c]) + ", golden " + std::to_string(golden->pixels[i + c]);
            break;
          }
      }
    if (off > 0) save_frame("golden-" + name, frame);
    EXPECT_EQ(off, 0u) << "pixels beyond the tolerance; first at " << first
                       << "; the frame is in test-frames/gpu/golden-" << name << ".png";
  }

  std::shared_ptr<TextSystem> text_system_;
  std::unique_ptr<SystemTextShaper> shaper_;
};

TEST_F(GoldenText, FourFaces) {
  struct Face {
    std::uint16_t weight;
    FontStyle style;
    std::uint32_t color;
  };
  const Face faces[] = {{400, FontStyle::Normal, 0xe0e0e0},
                        {700, FontStyle::Normal, 0xffcc66},
                        {400, FontStyle::Italic, 0x88ccff},
                        {700, FontStyle::Italic, 0xff88aa}};
  Scene scene;
  float baseline = 22;
  for (const Face& f : faces) {
    paint_text(scene, "Zelta {a->b} 0Oo 1lI g@#&", builtin_font(f.weight, f.style), {6, baseline}, rgb(f.color), 16);
    baseline += 24;
  }
  check_golden("text-four-faces", scene, {260, 104});
}

TEST_F(GoldenText, Undercurl) {
  Scene scene;
  const float thicknesses[] = {1, 2};
  float baseline = 20;
  for (const float thickness : thicknesses) {
    const auto line = paint_text(scene, "misspelt wurd", builtin_font(), {6, baseline}, rgb(0xe0e0e0), 14);
    Underline u;
    u.bounds = {{6, baseline + 2}, {line->width, thickness}};
    u.mask = no_clip();
    u.color = rgb(0xff5555);
    u.thickness = thickness;
    u.wavy = true;
    scene.insert(u);
    baseline += 26;
  }
  check_golden("undercurl", scene, {130, 60});
}

}  // namespace
}  // namespace ui::gpu_test
