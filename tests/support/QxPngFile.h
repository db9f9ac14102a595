#pragma once
// PNG files of test frames: what the headless GL context reads back and what the fixture
// compositor captures, so that a person can look at them and tests can read them again.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace qxtest {

// RGBA bytes (straight alpha), top row first, as an 8-bit RGBA PNG file. False when the size does
// not match or the file cannot be written.
bool WritePng(const std::filesystem::path& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgba);
// Where a test keeps a picture for a person to look at: the name inside the build tree's folder of
// test pictures (made when missing), whatever the working directory the test runs in.
std::filesystem::path PicturePath(const std::filesystem::path& name);
// A PNG file as RGBA bytes, top row first; empty when it cannot be read.
std::vector<uint8_t> ReadPng(const std::filesystem::path& path, int32_t* width, int32_t* height);

}  // namespace qxtest
