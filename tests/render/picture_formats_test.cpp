// The picture formats of "--out", written and read back with the same libraries.
#include "render/picture_formats.h"

#include <gtest/gtest.h>

#include "render/tone_map.h"
#include "support/pictures.h"

namespace quorrin::render {
namespace {

using test::read_exr;
using test::read_png;

TEST(PictureFormats, ChosenByTheExtensionInAnyLetterCase) {
  struct Case {
    const char* path;
    Format format;
  } cases[] = {{"a.png", Format::Png},     {"dir.exr/A.PNG", Format::Png},
               {"b.exr", Format::Exr},     {"b.Exr", Format::Exr},
               {"c.pfm", Format::Pfm},     {"png", Format::Pfm},
               {"d.png.tmp", Format::Pfm}, {"", Format::Pfm}};
  for (const Case& c : cases) EXPECT_EQ(format_of(c.path), c.format) << c.path;
}

// Two by two, premultiplied: an opaque pixel, a half-covered one, a miss and a bright one.
Rendered two_by_two(bool transparent) {
  return {2,
          2,
          {0.2f, 0.4f, 0.6f, 1, 0.25f, 0.1f, 0.05f, 0.5f, 0, 0, 0, 0, 40, 20, 10, 1},
          true,
          transparent};
}

TEST(PictureFormats, OpaquePicturesShowTheBackdropInEveryFormat) {
  const Rendered picture = two_by_two(false);
  const Rgb backdrop{0.5f, 0.5f, 1};
  const std::vector<Rgb> expected = composite(picture.rgba, backdrop);

  auto png = encode(picture, Format::Png, backdrop);
  ASSERT_TRUE(png) << png.error();
  test::Decoded8 p = read_png(*png);
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.channels, 3);  // no alpha
  ASSERT_EQ(p.pixels.size(), 12u);
  for (std::size_t i = 0; i < 4; ++i) {
    auto bytes = tone_map(expected[i].r, expected[i].g, expected[i].b);
    EXPECT_EQ((std::array{p.pixels[3 * i], p.pixels[3 * i + 1], p.pixels[3 * i + 2]}), bytes) << i;
  }

  auto exr = encode(picture, Format::Exr, backdrop);
  ASSERT_TRUE(exr) << exr.error();
  EXPECT_EQ(test::exr_pixel_types(*exr), std::vector<int>(4, TINYEXR_PIXELTYPE_HALF));
  test::DecodedFloat e = read_exr(*exr);
  ASSERT_EQ(e.error, "");
  ASSERT_EQ(e.width, 2);
  ASSERT_EQ(e.height, 2);
  for (std::size_t i = 0; i < 4; ++i) {
    const float* got = &e.rgba[4 * i];
    const Rgb& want = expected[i];
    EXPECT_NEAR(got[0], want.r, want.r / 1024) << i;  // half floats: 11 significant bits
    EXPECT_NEAR(got[1], want.g, want.g / 1024) << i;
    EXPECT_NEAR(got[2], want.b, want.b / 1024) << i;
    EXPECT_EQ(got[3], 1.0f) << i;
  }
}

TEST(PictureFormats, ATransparentBackdropKeepsAlpha) {
  for (const bool premultiplied : {true, false}) {
    Rendered picture = two_by_two(true);
    if (!premultiplied) {  // the same picture as straight colour, as the catcher composite holds it
      picture.premultiplied = false;
      picture.rgba[4] = 0.5f, picture.rgba[5] = 0.2f, picture.rgba[6] = 0.1f;
    }
    auto png = encode(picture, Format::Png, {1, 1, 1});
    ASSERT_TRUE(png) << png.error();
    test::Decoded8 p = read_png(*png);
    ASSERT_EQ(p.channels, 4);
    // PNG holds straight colour: the half-covered pixel shows its own colour at alpha 128.
    auto half = tone_map(0.5f, 0.2f, 0.1f);
    EXPECT_EQ((std::array{p.pixels[4], p.pixels[5], p.pixels[6], p.pixels[7]}),
              (std::array<std::uint8_t, 4>{half[0], half[1], half[2], 128}));
    EXPECT_EQ(p.pixels[11], 0);  // the miss is clear, not the backdrop
    EXPECT_EQ(p.pixels[15], 255);

    // EXR holds premultiplied colour, whatever the picture held.
    auto exr = encode(picture, Format::Exr, {1, 1, 1});
    ASSERT_TRUE(exr) << exr.error();
    test::DecodedFloat e = read_exr(*exr);
    ASSERT_EQ(e.error, "");
    const std::vector<float> want = two_by_two(true).rgba;
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_NEAR(e.rgba[i], want[i], want[i] / 1024) << i;
  }
}

}  // namespace
}  // namespace quorrin::render
