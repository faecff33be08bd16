// A program that links the image library but names nothing of it, using only
// the picture framework: the image class must be registered all the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/graphics/Graphics.h"

namespace draxl {
namespace {

// A 2x1 RGB file, written out byte for byte so that nothing of the image
// library is referenced.
constexpr uint8_t kTwoPixelPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7B,
    0x40, 0xE8, 0xDD, 0x00, 0x00, 0x00, 0x0F, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xE0,
    0x12, 0x91, 0xD3, 0x30, 0xB2, 0x01, 0x00, 0x02, 0x37, 0x00, 0xD3, 0x5B, 0x56, 0x51, 0xD8,
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82,
};

TEST(PictureOnlyProgram, OpensPngFiles)
{
    EXPECT_TRUE(TPicture::IsRegisteredExtension("png"));
    const std::string path = ::testing::TempDir() + "draxl_picture_only.png";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(kTwoPixelPng), sizeof kTwoPixelPng);
    TPicture picture;
    picture.LoadFromFile(path);
    std::remove(path.c_str());
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_EQ(picture.Graphic()->ClassName(), "TPNGObject");
    EXPECT_EQ(picture.Graphic()->Width(), 2);
    EXPECT_EQ(picture.Graphic()->Height(), 1);
}

}  // namespace
}  // namespace draxl
