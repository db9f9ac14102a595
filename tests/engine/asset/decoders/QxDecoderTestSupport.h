#pragma once
// Shared by the decoder tests: asset services that report an audio engine's sample rate, fixture
// files made by the generators in tests/tools, and file contents as the decoders take them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "QxTestFixtures.h"
#include "asset/core/QxAsset.h"
#include "asset/core/QxAssetServices.h"

namespace qxtest {

// Installed for its lifetime; the sample rate stands for the audio engine's (0: no engine).
class DecoderServices final : public IQXAssetServices {
 public:
  explicit DecoderServices(uint32_t sampleRate = 0) : sampleRate(sampleRate) { IQXAssetServices::SetInstance(this); }
  ~DecoderServices() override { IQXAssetServices::SetInstance(nullptr); }

  uint32_t sampleRate;

  bool RenameAsset(CQXAsset&, const CQXString&, const CQXString&) override { return true; }
  void LoadIntoAsset(const std::shared_ptr<CQXAsset>&) override {}
  CQXString ResolvePath(const CQXString& name, const CQXRuntimeTypeInfo&) override { return name; }
  uint32_t GetAudioSampleRate() override { return sampleRate; }
};

// Runs a generator of tests/tools with a JSON recipe on standard input and answers its standard
// output; the test fails when the generator does.
inline std::string RunGenerator(const std::string& tool, const std::filesystem::path& output,
                                const std::string& recipe) {
  const CommandResult result = Run("printf '%s' " + ShellQuote(recipe) + " | " + ShellQuote(Python()) + " " +
                                   ShellQuote((ToolsDir() / tool).string()) + " " + ShellQuote(output.string()));
  EXPECT_EQ(result.status, 0) << tool << " " << recipe;
  return result.output;
}

inline const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

}  // namespace qxtest
