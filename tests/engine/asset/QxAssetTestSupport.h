#pragma once
// Shared by the asset tests: GPU objects that record what the draw thread does with them, a
// material factory that makes them, and a fixture that installs both with a draw dispatcher the
// test drives itself.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../gpu/QxGPUTestSupport.h"
#include "gpu/QxBufferObject.h"
#include "gpu/QxGPUEvent.h"
#include "gpu/QxMaterialFactory.h"
#include "renderer/QxRenderSystem.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxEventHandler.h"

namespace qxtest {

// Records "<label>:<operation>" into a shared journal and keeps the state a GL object would.
class RecordingGPUObject final : public CQXBufferObject {
 public:
  RecordingGPUObject(std::string label, std::vector<std::string>* journal)
      : m_label(std::move(label)), m_journal(journal) {}

  void Load(const std::shared_ptr<IQXHardwareAsset>& asset) override {
    Note("load");
    lastAsset = asset;
    SetState(Loaded);
  }
  void Unload() override { Note("unload"); }
  void Bind() override { Note("bind"); }
  void GenerateHandle() override {
    Note("generate");
    SetState(Generated);
  }
  void FreeHandle() override {
    Note("free");
    SetState(Invalid);
  }
  void InvalidateHandle() override {
    Note("invalidate");
    SetState(Invalid);
  }

  const std::string& Label() const { return m_label; }
  std::weak_ptr<IQXHardwareAsset> lastAsset;

 private:
  void Note(const char* operation) { m_journal->push_back(m_label + ":" + operation); }

  std::string m_label;
  std::vector<std::string>* m_journal;
};

// Textures are labelled "texture<format>", framebuffers "framebuffer" and "screen". A texture of
// kRefusedFormat is refused, as a back end refuses a colour space it lacks.
class RecordingMaterialFactory final : public IQXMaterialFactory {
 public:
  static constexpr int32_t kRefusedFormat = 99;

  explicit RecordingMaterialFactory(std::vector<std::string>* journal) : m_journal(journal) {}

  std::shared_ptr<CQXBufferObject> CreateTexture(int32_t, int32_t, int32_t, int32_t colorSpace) override {
    if (colorSpace == kRefusedFormat) return {};
    return std::make_shared<RecordingGPUObject>("texture" + std::to_string(colorSpace), m_journal);
  }
  std::shared_ptr<CQXBufferObject> CreateFramebuffer() override {
    return std::make_shared<RecordingGPUObject>("framebuffer", m_journal);
  }
  std::shared_ptr<CQXBufferObject> CreateDefaultFramebuffer() override {
    return std::make_shared<RecordingGPUObject>("screen", m_journal);
  }
  std::shared_ptr<IQXUniformBufferObject> CreateUniformBuffer() override { return {}; }

 private:
  std::vector<std::string>* m_journal;
};

// A queued GPU event as the dispatcher holds it.
struct QueuedGPUEvent {
  CQXEvent::Type type;
  CQXEventDispatcher::Priority priority;
  IQXGPUObject* object;
};

// Installs the recording factory (textures, framebuffers), the null renderer (buffers, shader
// programs) and a draw dispatcher of the test's own, and puts back what it found afterwards.
class AssetDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_wasNull = CQXRenderSystem::IsNullRenderer();
    CQXRenderSystem::SetNullRenderer(true);
    m_previousDraw = CQXEventDispatcher::GetDrawDispatcher();
    m_draw = std::make_shared<CQXEventDispatcher>();
    m_draw->AddEventHandler(&m_runner);
    CQXEventDispatcher::SetDrawDispatcher(m_draw);
    IQXMaterialFactory::SetInstance(&m_factory);
  }
  void TearDown() override {
    IQXMaterialFactory::SetInstance(nullptr);
    CQXEventDispatcher::SetDrawDispatcher(m_previousDraw);
    m_draw->RemoveEventsFor(&m_runner);
    m_draw->ClearEvents();
    CQXRenderSystem::SetNullRenderer(m_wasNull);
  }

  // The queued events in the order they will run.
  std::vector<QueuedGPUEvent> Queued() const {
    std::vector<QueuedGPUEvent> queued;
    m_draw->RemoveQueuedEventsIf([&](const std::shared_ptr<CQXEventDispatcher>&, CQXEvent* event, CQXEventHandler*,
                                     CQXEventDispatcher::Priority priority) {
      auto* gpuEvent = dynamic_cast<CQXGPUEvent*>(event);
      queued.push_back({event->GetType(), priority, gpuEvent != nullptr ? gpuEvent->GetGPUObject().get() : nullptr});
      return false;
    });
    return queued;
  }
  // How many queued events of the type there are.
  size_t CountQueued(CQXEvent::Type type) const {
    size_t count = 0;
    for (const QueuedGPUEvent& event : Queued()) count += event.type == type ? 1 : 0;
    return count;
  }
  // The frame's draw step: runs what is queued.
  void RunDraw() { m_draw->ProcessEvents(); }

  std::vector<std::string> m_journal;
  RecordingMaterialFactory m_factory{&m_journal};
  GPUEventRunner m_runner;
  std::shared_ptr<CQXEventDispatcher> m_draw;
  std::shared_ptr<CQXEventDispatcher> m_previousDraw;
  bool m_wasNull = false;
};

}  // namespace qxtest
