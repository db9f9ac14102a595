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
// A PNG file as RGBA bytes, top row first; empty when it cannot be read.
std::vector<uint8_t> ReadPng(const std::filesystem::path& path, int32_t* width, int32_t* height);

}  // namespace qxtest
