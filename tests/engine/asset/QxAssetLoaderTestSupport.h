#pragma once
// A decoder for the loader and factory tests: it produces assets of a class the test chooses,
// recognises files by its extensions and blocks by a leading magic text, and records every call.
// A test can hold its decodes at a gate (to keep a pool thread busy) and choose how a decode that
// is asked to stop behaves.

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "asset/core/QxAsset.h"
#include "asset/core/QxAssetLoadParams.h"
#include "asset/decoders/QxAssetDecoder.h"
#include "signal/task/QxTask.h"

namespace qxtest {

class TestDecoder final : public CQXAssetDecoder {
  QX_RTTI_CLASS(TestDecoder, QX_RTTI_NON_INSTANTIABLE, CQXAssetDecoder)

 public:
  // What a decode saw.
  struct Call {
    std::string path;
    std::string bytes;
    const CQXRuntimeTypeInfo* paramsType = nullptr;
    int32_t shaderType = -1;
    int32_t codeType = -1;
    bool hadTask = false;
  };
  // What a decode asked to stop does: go on to the end, or stop and say so.
  enum class OnCancel { Ignore, Acknowledge };

  // Produces assets made by make. The magic "*" accepts every block, an empty one none.
  TestDecoder(const CQXRuntimeTypeInfo& assetType, std::vector<CQXString> extensions, std::string magic,
              std::function<std::shared_ptr<CQXAsset>()> make)
      : CQXAssetDecoder(assetType), m_magic(std::move(magic)), m_make(std::move(make)) {
    SetExtensions(std::move(extensions));
  }

  const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const override { return GetClassTypeInfo(); }

  bool CanDecode(const uint8_t* data, size_t size) const override {
    if (m_magic == "*") return true;
    return !m_magic.empty() && size >= m_magic.size() && std::memcmp(data, m_magic.data(), m_magic.size()) == 0;
  }
  bool SupportsLoadParams(const CQXAssetLoadParams*) const override { return acceptsParams; }

  // A file that does not exist fails, as it would for a real decoder.
  std::shared_ptr<CQXAsset> DecodeFromPath(const CQXString& path, const CQXAssetLoadParams* params,
                                           CQXTaskBase* task) override {
    std::shared_ptr<CQXAsset> asset = Decode(Call{path.GetStdString(), {}}, params, task);
    return std::filesystem::exists(path.GetStdString()) ? asset : nullptr;
  }
  std::shared_ptr<CQXAsset> DecodeFromMemory(const uint8_t* data, size_t size, const CQXAssetLoadParams* params,
                                             CQXTaskBase* task) override {
    return Decode(Call{{}, std::string(reinterpret_cast<const char*>(data), size)}, params, task);
  }
  bool ReloadFromPath(const std::shared_ptr<CQXAsset>& asset, CQXTaskBase*) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    reloads.push_back(asset ? asset->GetPath().GetStdString() : std::string());
    return asset != nullptr && reloadSucceeds;
  }
  bool ReloadFromMemory(const std::shared_ptr<CQXAsset>&, const uint8_t*, size_t, CQXTaskBase*) override {
    return false;
  }

  // Decodes from now on wait in the decoder until OpenGate (or, with OnCancel::Acknowledge, until
  // their task is asked to stop).
  void CloseGate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gateOpen = false;
  }
  // Wakes the held decodes with the lock held, so that none can finish (and have the decoder
  // destroyed) before the wake-up is done.
  void OpenGate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gateOpen = true;
    m_wake.notify_all();
  }
  // Wakes decodes held at the gate so that they look at their task's cancellation request; under
  // the lock, so that a decode between its check and its sleep cannot miss the wake-up.
  void Poke() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wake.notify_all();
  }

  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }

  // Set before any decode runs.
  bool acceptsParams = true;
  bool fails = false;
  bool reloadSucceeds = true;
  OnCancel onCancel = OnCancel::Ignore;

  std::atomic<int> entered{0};
  std::vector<std::string> reloads;

 private:
  std::shared_ptr<CQXAsset> Decode(Call call, const CQXAssetLoadParams* params, CQXTaskBase* task) {
    call.hadTask = task != nullptr;
    if (params != nullptr) {
      call.paramsType = &params->GetRuntimeTypeInfo();
      if (const auto* shader = dynamic_cast<const CQXShaderObjectAssetLoadParams*>(params)) {
        call.shaderType = static_cast<int32_t>(shader->GetShaderType());
        call.codeType = shader->GetCodeType();
      }
    }
    ++entered;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
    m_wake.wait(lock, [&] {
      return m_gateOpen || (onCancel == OnCancel::Acknowledge && task != nullptr && task->IsCancellationRequested());
    });
    const bool stop = !m_gateOpen;
    lock.unlock();
    std::shared_ptr<CQXAsset> asset;
    if (stop) {
      task->SetCancelled();
    } else if (!fails) {
      asset = m_make();
    }
    return asset;
  }

  const std::string m_magic;
  const std::function<std::shared_ptr<CQXAsset>()> m_make;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_gateOpen = true;
  std::vector<Call> m_calls;
};

}  // namespace qxtest
