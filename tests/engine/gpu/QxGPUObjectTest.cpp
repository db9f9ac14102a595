/*
 * Tests the GPU buffer objects, the events that carry work to them, and the dispatch of those
 * events to the drawing thread. An object moves from Invalid to Generated to Loaded, and a failed
 * load after a success makes it Stale. The GL tests load through the object and read the buffer
 * back from GL; they need the binding cache the fixture installs, because a load without one
 * uploads nothing. The dispatch tests put an object that records its calls in place of a buffer,
 * so the order and the thread can be checked without GL.
 */
#include "gpu/QxBufferObject.h"
#include "gpu/QxGLBindingCache.h"
#include "gpu/QxGPUEvent.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QxGPUTestSupport.h"
#include "QxHeadlessGL.h"
#include "QxLogCapture.h"
#include "QxRenderTestSupport.h"
#include "app/QxApp.h"
#include "gpu/QxSurface.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxEventHandler.h"

namespace {

using qxtest::GetInt;

// A buffer-data asset as the asset layer will make one.
class BufferAsset final : public IQXHardwareAsset, public IQXBufferData {
 public:
  BufferAsset(uint8_t bufferType, uint8_t usage, std::vector<uint8_t> bytes)
      : m_bytes(std::move(bytes)), m_bufferType(bufferType), m_usage(usage) {}

  // This is how a load recognises buffer data. OtherAsset does not override it, and loading one
  // counts as a failed load.
  const IQXBufferData* AsBufferData() const override { return this; }
  // Counts the calls and does not just note that one came, so a test can insist on exactly one.
  void OnGPULoaded() override { ++loadedCalls; }
  void ClearGPULoadPending() override { loadPending = false; }

  const std::vector<uint8_t>& GetData() const override { return m_bytes; }
  uint32_t GetSize() const override { return static_cast<uint32_t>(m_bytes.size()); }
  uint8_t GetBufferType() const override { return m_bufferType; }
  uint8_t GetUsage() const override { return m_usage; }

  int loadedCalls = 0;
  // Starts as true, like an asset whose load is still queued, so a test can see that the load
  // event cleared it.
  std::atomic<bool> loadPending{true};

 private:
  std::vector<uint8_t> m_bytes;
  uint8_t m_bufferType;
  uint8_t m_usage;
};

// A hardware asset of another kind (a texture, say).
class OtherAsset final : public IQXHardwareAsset {
 public:
  void ClearGPULoadPending() override {}
};

// The static cast is sound because the GL factory is used directly and not the one chosen by
// IQXBufferFactory::Create. The factory is a local; the buffer it made outlives it.
std::shared_ptr<CQXGLBufferObject> MakeGLBuffer(uint8_t bufferType, uint8_t usage) {
  CQXGLBufferFactory factory;
  return std::static_pointer_cast<CQXGLBufferObject>(factory.CreateBuffer(bufferType, usage));
}

// The GL buffer's size, usage and bytes, read with the buffer bound to its target and the
// binding put back afterwards.
struct BufferContents {
  // The -1 defaults differ from a real size, so a query that failed cannot pass for an empty
  // buffer of size 0.
  GLint size = -1;
  GLint usage = -1;
  std::vector<uint8_t> bytes;
};

// Knows two targets: whatever is not GL_ARRAY_BUFFER is saved and restored as the element array
// binding. It binds directly, so the old binding has to come back for the cache to stay right.
BufferContents ReadBuffer(GLenum target, GLuint name) {
  const GLenum binding = target == GL_ARRAY_BUFFER ? GL_ARRAY_BUFFER_BINDING : GL_ELEMENT_ARRAY_BUFFER_BINDING;
  const GLint previous = GetInt(binding);
  glBindBuffer(target, name);
  BufferContents contents;
  glGetBufferParameteriv(target, GL_BUFFER_SIZE, &contents.size);
  glGetBufferParameteriv(target, GL_BUFFER_USAGE, &contents.usage);
  // Mapping a range of length 0 is a GL error, so an empty buffer is reported by its size alone.
  if (contents.size > 0) {
    const void* mapped = glMapBufferRange(target, 0, contents.size, GL_MAP_READ_BIT);
    if (mapped != nullptr) {
      const auto* first = static_cast<const uint8_t*>(mapped);
      // The bytes are copied out while the buffer is mapped, because the pointer is no longer
      // valid after the unmap.
      contents.bytes.assign(first, first + contents.size);
      glUnmapBuffer(target);
    }
  }
  glBindBuffer(target, static_cast<GLuint>(previous));
  return contents;
}

// A headless context with a binding cache installed, as the renderer will have one.
class GPUBufferGL : public qxtest::WithBindingCache<qxtest::HeadlessGLTest> {};

// ---- Factories ----

TEST(GPUBufferFactory, TypeAndUsageChooseTargetAndUsage) {
  struct Case {
    uint8_t bufferType;
    uint8_t usage;
    uint32_t target;
    uint32_t glUsage;
  };
  // Type 0 is vertex data and type 1 index data, usage 0 static and usage 1 dynamic. A value
  // beyond these gives 0, and the object is still created.
  const Case cases[] = {
      {0, 0, GL_ARRAY_BUFFER, GL_STATIC_DRAW},
      {1, 1, GL_ELEMENT_ARRAY_BUFFER, GL_DYNAMIC_DRAW},
      {2, 2, 0, 0},
  };
  for (const Case& c : cases) {
    std::shared_ptr<CQXGLBufferObject> buffer = MakeGLBuffer(c.bufferType, c.usage);
    EXPECT_EQ(buffer->GetTarget(), c.target) << int(c.bufferType);
    EXPECT_EQ(buffer->GetUsage(), c.glUsage) << int(c.usage);
    // Creating a buffer makes no GL name, which is why this test runs without a context.
    EXPECT_EQ(buffer->GetHandle(), 0u);
    EXPECT_EQ(buffer->GetState(), IQXGPUObject::Invalid);
  }
}

TEST(GPUBufferFactory, CreateFollowsTheNullRendererChoice) {
  {
    // The null renderer is in force only within this block; the factory made after it must follow
    // the normal choice again.
    qxtest::ScopedNullRenderer nullRenderer;
    std::unique_ptr<IQXBufferFactory> factory = IQXBufferFactory::Create();
    EXPECT_NE(dynamic_cast<CQXNullBufferObject*>(factory->CreateBuffer(0, 0).get()), nullptr);
  }
  std::unique_ptr<IQXBufferFactory> factory = IQXBufferFactory::Create();
  EXPECT_NE(dynamic_cast<CQXGLBufferObject*>(factory->CreateBuffer(0, 0).get()), nullptr);
}

// ---- GL buffers on a real context ----

TEST_F(GPUBufferGL, StaticLoadUploadsTheAssetBytesToItsTarget) {
  // Runs for both types, since vertex and index buffers go to different targets.
  for (uint8_t bufferType : {uint8_t{0}, uint8_t{1}}) {
    auto asset = std::make_shared<BufferAsset>(bufferType, 0, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
    std::shared_ptr<CQXGLBufferObject> buffer = MakeGLBuffer(bufferType, 0);
    buffer->GenerateHandle();
    ASSERT_NE(buffer->GetHandle(), 0u);
    EXPECT_EQ(buffer->GetState(), IQXGPUObject::Generated);
    buffer->Load(asset);
    EXPECT_EQ(buffer->GetState(), IQXGPUObject::Loaded);
    const BufferContents contents = ReadBuffer(buffer->GetTarget(), buffer->GetHandle());
    EXPECT_EQ(contents.size, 8) << int(bufferType);
    EXPECT_EQ(contents.usage, GL_STATIC_DRAW);
    EXPECT_EQ(contents.bytes, asset->GetData());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // The vertex buffer was unbound after its upload.
  EXPECT_EQ(GetInt(GL_ARRAY_BUFFER_BINDING), 0);
}

TEST_F(GPUBufferGL, LoadWithoutNameOrWithEmptyAssetUploadsNothing) {
  auto asset = std::make_shared<BufferAsset>(0, 0, std::vector<uint8_t>{1, 2, 3, 4});
  std::shared_ptr<CQXGLBufferObject> buffer = MakeGLBuffer(0, 0);
  // Loading before GenerateHandle is ignored: the state stays Invalid and no name is made on the
  // way.
  buffer->Load(asset);
  EXPECT_EQ(buffer->GetState(), IQXGPUObject::Invalid);
  EXPECT_EQ(buffer->GetHandle(), 0u);

  // An empty asset still counts as loaded; its name was never bound, so GL has no buffer for it.
  buffer->GenerateHandle();
  buffer->Load(std::make_shared<BufferAsset>(0, 0, std::vector<uint8_t>{}));
  EXPECT_EQ(buffer->GetState(), IQXGPUObject::Loaded);
  EXPECT_FALSE(glIsBuffer(buffer->GetHandle()));
}

// What a failed load leaves depends on the past: Generated if nothing was ever loaded, Stale if
// something was. A missing asset and one of another kind are treated alike.
TEST_F(GPUBufferGL, FailedLoadLeavesGeneratedOrStale) {
  struct Case {
    const char* name;
    bool loadedBefore;
    std::shared_ptr<IQXHardwareAsset> asset;
    IQXGPUObject::State state;
  };
  const Case cases[] = {
      {"no asset before any success", false, nullptr, IQXGPUObject::Generated},
      {"no asset after a success", true, nullptr, IQXGPUObject::Stale},
      {"another kind after a success", true, std::make_shared<OtherAsset>(), IQXGPUObject::Stale},
      {"another kind before any success", false, std::make_shared<OtherAsset>(), IQXGPUObject::Generated},
  };
  for (const Case& c : cases) {
    std::shared_ptr<CQXGLBufferObject> buffer = MakeGLBuffer(0, 0);
    buffer->GenerateHandle();
    if (c.loadedBefore) buffer->Load(std::make_shared<BufferAsset>(0, 0, std::vector<uint8_t>{9, 9}));
    buffer->Load(c.asset);
    EXPECT_EQ(buffer->GetState(), c.state) << c.name;
    // The earlier upload stays on the GPU.
    if (c.loadedBefore) {
      // Two bytes were uploaded before the failure and two are still there.
      EXPECT_EQ(ReadBuffer(GL_ARRAY_BUFFER, buffer->GetHandle()).size, 2) << c.name;
    }
  }
}

// For a dynamic buffer the asset only gives the size. The content starts as zeros, is written into
// the shadow array by the caller, and reaches the GPU when it is committed.
TEST_F(GPUBufferGL, DynamicBufferTakesItsContentFromTheShadowArray) {
  auto asset = std::make_shared<BufferAsset>(0, 1, std::vector<uint8_t>{7, 7, 7, 7, 7, 7});
  std::shared_ptr<CQXGLBufferObject> buffer = MakeGLBuffer(0, 1);
  buffer->GenerateHandle();
  buffer->Load(asset);
  BufferContents contents = ReadBuffer(GL_ARRAY_BUFFER, buffer->GetHandle());
  EXPECT_EQ(contents.usage, GL_DYNAMIC_DRAW);
  EXPECT_EQ(contents.bytes, std::vector<uint8_t>(6, 0)) << "the asset's bytes are not the content";

  // The pointer belongs to the array of this load. A reload replaces the array, so the pointer
  // must be fetched again afterwards.
  uint8_t* shadow = buffer->GetShadowData();
  ASSERT_NE(shadow, nullptr);
  const uint8_t written[] = {1, 2, 3, 4, 5, 6};
  std::memcpy(shadow, written, sizeof(written));
  // Committing 0 bytes is allowed and uploads nothing, so the GPU copy still holds six zeros.
  buffer->CommitShadowData(0);
  EXPECT_EQ(ReadBuffer(GL_ARRAY_BUFFER, buffer->GetHandle()).bytes, std::vector<uint8_t>(6, 0));
  // The count runs from the start of the array: 4 uploads 1, 2, 3, 4, and the last two bytes stay
  // 0 on the GPU although the shadow array holds 5 and 6.
  buffer->CommitShadowData(4);
  EXPECT_EQ(ReadBuffer(GL_ARRAY_BUFFER, buffer->GetHandle()).bytes, (std::vector<uint8_t>{1, 2, 3, 4, 0, 0}));

  // A reload makes a new shadow array, and the GPU copy follows it, not the old content.
  buffer->Load(std::make_shared<BufferAsset>(0, 1, std::vector<uint8_t>(3, 9)));
  EXPECT_EQ(ReadBuffer(GL_ARRAY_BUFFER, buffer->GetHandle()).bytes, std::vector<uint8_t>(3, 0));
  ASSERT_NE(buffer->GetShadowData(), nullptr);
  EXPECT_EQ(buffer->GetShadowData()[0], 0);
}

// The count may not exceed the shadow array. A static buffer has no such array, so its commit of 2
// is refused, and a dynamic one of 4 bytes refuses 5.
TEST_F(GPUBufferGL, CommitPastTheShadowArrayIsRefused) {
  qxtest::LogCapture log;
  std::shared_ptr<CQXGLBufferObject> staticBuffer = MakeGLBuffer(0, 0);
  staticBuffer->GenerateHandle();
  staticBuffer->Load(std::make_shared<BufferAsset>(0, 0, std::vector<uint8_t>{5, 5}));
  EXPECT_EQ(staticBuffer->GetShadowData(), nullptr);
  staticBuffer->CommitShadowData(2);
  EXPECT_EQ(ReadBuffer(GL_ARRAY_BUFFER, staticBuffer->GetHandle()).bytes, (std::vector<uint8_t>{5, 5}));

  std::shared_ptr<CQXGLBufferObject> dynamicBuffer = MakeGLBuffer(0, 1);
  dynamicBuffer->GenerateHandle();
  dynamicBuffer->Load(std::make_shared<BufferAsset>(0, 1, std::vector<uint8_t>(4, 1)));
  dynamicBuffer->CommitShadowData(5);
  // One line for each refusal. The refusal comes before GL is called, so no GL error is left
  // either.
  EXPECT_EQ(log.Count("Cannot commit"), 2u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Unload gives back the memory but keeps the name: the buffer still exists with size 0, and the
// object can be loaded again without a new handle.
TEST_F(GPUBufferGL, UnloadEmptiesTheBufferAndDropsTheShadow) {
  std::shared_ptr<CQXGLBufferObject> buffer = MakeGLBuffer(1, 1);
  buffer->GenerateHandle();
  buffer->Load(std::make_shared<BufferAsset>(1, 1, std::vector<uint8_t>(8, 1)));
  buffer->Unload();
  EXPECT_EQ(buffer->GetState(), IQXGPUObject::Generated);
  EXPECT_EQ(buffer->GetShadowData(), nullptr);
  EXPECT_EQ(ReadBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer->GetHandle()).size, 0);
}

TEST_F(GPUBufferGL, FreeDeletesTheNameAndTheCacheForgetsIt) {
  std::shared_ptr<CQXGLBufferObject> buffer = MakeGLBuffer(0, 0);
  buffer->GenerateHandle();
  buffer->Load(std::make_shared<BufferAsset>(0, 0, std::vector<uint8_t>{1, 2}));
  const GLuint name = buffer->GetHandle();
  // Makes the cache remember this name as bound, the situation in which a deletion could leave it
  // with an outdated entry.
  buffer->Bind();
  buffer->FreeHandle();
  EXPECT_FALSE(glIsBuffer(name));
  EXPECT_EQ(buffer->GetHandle(), 0u);
  EXPECT_EQ(buffer->GetState(), IQXGPUObject::Invalid);

  // Should GL hand out the name again, a cache that still held it would skip the bind.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  m_cache.BindArrayBuffer(GL_ARRAY_BUFFER, name);
  EXPECT_EQ(GetInt(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(name));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // Binding the deleted name above brought a buffer object back to life under it, and the test has
  // to remove that one itself.
  glDeleteBuffers(1, &name);
}

// For a name that should be dropped with no GL call. The GL buffer stays, and here the test
// deletes it.
TEST_F(GPUBufferGL, InvalidateForgetsTheNameWithoutDeletingIt) {
  std::shared_ptr<CQXGLBufferObject> buffer = MakeGLBuffer(0, 0);
  buffer->GenerateHandle();
  buffer->Load(std::make_shared<BufferAsset>(0, 0, std::vector<uint8_t>{1, 2}));
  const GLuint name = buffer->GetHandle();
  buffer->InvalidateHandle();
  EXPECT_TRUE(glIsBuffer(name));
  EXPECT_EQ(buffer->GetHandle(), 0u);
  EXPECT_EQ(buffer->GetState(), IQXGPUObject::Invalid);
  glDeleteBuffers(1, &name);
}

TEST_F(GPUBufferGL, UnknownTargetOrNoRenderSystemLogsAndUploadsNothing) {
  qxtest::LogCapture log;
  // Type 7 has no target, so the target is 0, and that is the number in the message.
  std::shared_ptr<CQXGLBufferObject> odd = MakeGLBuffer(7, 0);
  odd->GenerateHandle();
  odd->Load(std::make_shared<BufferAsset>(7, 0, std::vector<uint8_t>{1}));
  EXPECT_TRUE(log.Contains("Unknown Buffer Object Target Type : 0"));
  EXPECT_NE(odd->GetState(), IQXGPUObject::Loaded);

  // Without a render system nothing is bound, so the upload must not land in the buffer that
  // happens to be bound.
  GLuint other = 0;
  glGenBuffers(1, &other);
  glBindBuffer(GL_ARRAY_BUFFER, other);
  // Three bytes stand against the sixteen loaded below: an upload into the wrong buffer would
  // change its size to 16.
  glBufferData(GL_ARRAY_BUFFER, 3, "abc", GL_STATIC_DRAW);
  // Taking the cache away stands for having no render system. The name can still be generated, but
  // the load stops at binding, so the state stays Generated.
  CQXGLBindingCache::Install(nullptr);
  std::shared_ptr<CQXGLBufferObject> buffer = MakeGLBuffer(0, 0);
  buffer->GenerateHandle();
  buffer->Load(std::make_shared<BufferAsset>(0, 0, std::vector<uint8_t>(16, 1)));
  EXPECT_TRUE(log.Contains("Render System not found."));
  EXPECT_EQ(buffer->GetState(), IQXGPUObject::Generated);
  EXPECT_EQ(ReadBuffer(GL_ARRAY_BUFFER, other).size, 3);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Goes through all the captured lines, so an unexpected warning or a line from another source
  // fails too.
  for (const qxtest::CapturedLine& line : log.Lines()) {
    EXPECT_EQ(line.tag, "CQXGLBufferObject");
    EXPECT_EQ(line.severity, CQXLogSeverity::Error);
  }
  glDeleteBuffers(1, &other);
}

// ---- GPU events ----

TEST_F(GPUBufferGL, LoadEventGeneratesTheNameFirstAndFinishesTheAssetsLoad) {
  // The handle is left at 0 on purpose of the check: Process has to make the name itself before it
  // loads. Then it tells the asset once that it was loaded and clears the pending flag.
  auto asset = std::make_shared<BufferAsset>(0, 0, std::vector<uint8_t>{4, 3, 2, 1});
  std::shared_ptr<CQXGLBufferObject> buffer = MakeGLBuffer(0, 0);
  CQXGPULoadBufferEvent event(buffer, asset);
  EXPECT_EQ(event.GetType(), CQXEvent::GPULoadBuffer);
  event.Process();
  EXPECT_NE(buffer->GetHandle(), 0u);
  EXPECT_EQ(buffer->GetState(), IQXGPUObject::Loaded);
  EXPECT_EQ(ReadBuffer(GL_ARRAY_BUFFER, buffer->GetHandle()).bytes, asset->GetData());
  EXPECT_EQ(asset->loadedCalls, 1);
  EXPECT_FALSE(asset->loadPending);
}

// The event holds its asset weakly, so a queued load does not keep the asset alive. If it is gone
// by the time of Process, not even a name is made.
TEST_F(GPUBufferGL, LoadEventForAGoneAssetDoesNothing) {
  std::shared_ptr<CQXGLBufferObject> buffer = MakeGLBuffer(0, 0);
  auto asset = std::make_shared<BufferAsset>(0, 0, std::vector<uint8_t>{1});
  CQXGPULoadBufferEvent event(buffer, asset);
  // A clone made while the asset lives refers to it weakly too.
  std::unique_ptr<CQXEvent> cloneWhileAlive = event.Clone();
  // Drops the only strong reference, so the asset is destroyed here. The first clone was made
  // before this and the second comes after, and both must cope.
  asset.reset();
  std::unique_ptr<CQXEvent> cloneAfter = event.Clone();
  event.Process();
  // Clone returns the base event type, which has no Process to call here, hence the cast.
  static_cast<CQXGPUEvent&>(*cloneWhileAlive).Process();
  static_cast<CQXGPUEvent&>(*cloneAfter).Process();
  EXPECT_EQ(buffer->GetHandle(), 0u);
  EXPECT_EQ(buffer->GetState(), IQXGPUObject::Invalid);
}

TEST(GPUEvent, ClonesKeepKindTypeAndObject) {
  auto object = std::make_shared<CQXNullBufferObject>();
  auto asset = std::make_shared<OtherAsset>();
  // The order matters: the loop expects the type values to rise by one from GPUGenerateHandle on,
  // so the array has to follow the order of the enum.
  std::unique_ptr<CQXGPUEvent> events[] = {
      std::make_unique<CQXGPUGenerateHandleEvent>(object),   std::make_unique<CQXGPULoadBufferEvent>(object, asset),
      std::make_unique<CQXGPUUnloadBufferEvent>(object),     std::make_unique<CQXGPUFreeHandleEvent>(object),
      std::make_unique<CQXGPUInvalidateHandleEvent>(object),
  };
  int expectedType = CQXEvent::GPUGenerateHandle;
  for (const std::unique_ptr<CQXGPUEvent>& event : events) {
    EXPECT_EQ(event->GetType(), expectedType);
    EXPECT_TRUE(CQXGPUEvent::IsGPUEventType(event->GetType()));
    std::unique_ptr<CQXEvent> clone = event->Clone();
    auto* gpuClone = dynamic_cast<CQXGPUEvent*>(clone.get());
    ASSERT_NE(gpuClone, nullptr);
    // Given a reference to a polymorphic object, typeid reports its actual class, so a clone cut
    // down to a base class would be noticed.
    const CQXGPUEvent& cloned = *gpuClone;
    const auto& original = *event;
    EXPECT_EQ(typeid(cloned), typeid(original));
    EXPECT_EQ(gpuClone->GetType(), expectedType);
    EXPECT_EQ(gpuClone->GetGPUObject(), object);
    ++expectedType;
  }
  EXPECT_FALSE(CQXGPUEvent::IsGPUEventType(CQXEvent::StateMachineSignal));
  EXPECT_FALSE(CQXGPUEvent::IsGPUEventType(CQXEvent::FocusIn));
}

// Records the order in which a GPU object's operations run, and on which thread.
class RecordingObject final : public IQXGPUObject {
 public:
  // Borrows the vector, which must outlive the object.
  explicit RecordingObject(std::vector<std::string>* record) : m_record(record) {}
  void Load(const std::shared_ptr<IQXHardwareAsset>&) override { Note("load"); }
  void Unload() override { Note("unload"); }
  void Bind() override { Note("bind"); }
  // Moving the state on matters to the load event that runs last in the dispatch test: it finds
  // the handle generated and does not call this a second time.
  void GenerateHandle() override {
    Note("generate");
    SetState(Generated);
  }
  void FreeHandle() override { Note("free"); }
  void InvalidateHandle() override { Note("invalidate"); }

  std::thread::id lastThread;

 private:
  // The thread is overwritten with each call, so lastThread speaks for the latest operation only.
  void Note(const char* what) {
    m_record->push_back(what);
    lastThread = std::this_thread::get_id();
  }
  std::vector<std::string>* m_record;
};

// Posting only queues: nothing runs until ProcessEvents, and then it runs on the thread that calls
// it.
TEST(GPUEventDispatch, EventsPostedFromAnotherThreadRunOnTheDrawThreadByPriority) {
  auto dispatcher = std::make_shared<CQXEventDispatcher>();
  qxtest::GPUEventRunner runner;
  dispatcher->AddEventHandler(&runner);

  std::vector<std::string> record;
  auto object = std::make_shared<RecordingObject>(&record);
  auto asset = std::make_shared<BufferAsset>(0, 0, std::vector<uint8_t>{1});
  std::thread poster([&] {
    // A texture load goes in first but runs last; the other events keep their posting order.
    std::unique_ptr<CQXEvent> events[] = {
        std::make_unique<CQXGPULoadBufferEvent>(object, asset), std::make_unique<CQXGPUGenerateHandleEvent>(object),
        std::make_unique<CQXGPUUnloadBufferEvent>(object),      std::make_unique<CQXGPUInvalidateHandleEvent>(object),
        std::make_unique<CQXGPUFreeHandleEvent>(object),
    };
    EXPECT_TRUE(dispatcher->PostEvent(events[0], CQXGPUEvent::kTextureLoadPriority));
    // Starts at 1 because event 0, the load, was posted above with its own priority.
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(dispatcher->PostEvent(events[i], CQXGPUEvent::kPriority));
  });
  // Joining first makes sure that all five events are queued, and that the record is not read
  // while the other thread is running.
  poster.join();
  EXPECT_TRUE(record.empty());

  EXPECT_TRUE(dispatcher->ProcessEvents());
  EXPECT_EQ(record, (std::vector<std::string>{"generate", "unload", "invalidate", "free", "load"}));
  EXPECT_EQ(object->lastThread, std::this_thread::get_id());
  EXPECT_FALSE(asset->loadPending);
  // The runner is declared after the dispatcher and so destroyed before it; the dispatcher should
  // hold nothing for it by then.
  dispatcher->RemoveEventsFor(&runner);
}

class DrawingApp final : public CQXApp {
 public:
  bool UserInit() override { return true; }
  bool UserStart() override { return true; }
};

class NullSurface final : public CQXSurface {
 public:
  // Takes the same 1280 by 720 size that the test gives the application.
  NullSurface() { Resize(1280, 720); }
  void SwapBuffers() override {}
};

// Here nobody calls the events by hand: they are posted to the draw dispatcher from another
// thread, and the application's own Draw has to run them. The null renderer makes this possible
// without a context.
TEST(GPUEventDispatch, TheApplicationsDrawRunsPostedGPUEvents) {
  qxtest::ScopedNullRenderer nullRenderer;
  qxtest::LogCapture log;
  NullSurface surface;
  auto app = std::make_unique<DrawingApp>();
  app->SetSurfaceSize(1280, 720, 120, 120);
  app->SetSurface(&surface);
  ASSERT_TRUE(app->Init());
  app->SetRenderingThrottled(false);

  std::vector<std::string> record;
  auto object = std::make_shared<RecordingObject>(&record);
  std::thread poster([&] {
    std::shared_ptr<CQXEventDispatcher> draw = CQXEventDispatcher::GetDrawDispatcher();
    std::unique_ptr<CQXEvent> free = std::make_unique<CQXGPUFreeHandleEvent>(object);
    // Only the label of a GPU event: turned away, not taken for one.
    std::unique_ptr<CQXEvent> impostor = std::make_unique<CQXEvent>(CQXEvent::GPUUnloadBuffer);
    std::unique_ptr<CQXEvent> generate = std::make_unique<CQXGPUGenerateHandleEvent>(object);
    EXPECT_TRUE(draw->PostEvent(free, CQXGPUEvent::kPriority));
    EXPECT_TRUE(draw->PostEvent(impostor, CQXGPUEvent::kPriority));
    // Posted last but expected first, since priority 1 comes ahead of kPriority.
    EXPECT_TRUE(draw->PostEvent(generate, 1));
  });
  poster.join();
  EXPECT_TRUE(app->Update(true, true));
  app->Draw();
  // The mislabelled event leaves no "unload" here; it shows up in the log alone.
  EXPECT_EQ(record, (std::vector<std::string>{"generate", "free"}));
  EXPECT_TRUE(log.Contains("Unknown event type CQXEvent::Type::GPUUnloadBuffer"));
  // The application goes first, while the record, the object and the surface it may have to do
  // with still exist.
  app.reset();
}

// Takes null buffers of both types through a whole life on a real context, where a stray GL call
// would leave traces in the bindings or in the names handed out.
TEST_F(GPUBufferGL, NullBuffersMakeNoGLCall) {
  qxtest::ScopedNullRenderer nullRenderer;
  std::unique_ptr<IQXBufferFactory> factory = IQXBufferFactory::Create();
  auto asset = std::make_shared<BufferAsset>(0, 1, std::vector<uint8_t>(8, 1));
  for (uint8_t bufferType : {uint8_t{0}, uint8_t{1}}) {
    std::shared_ptr<CQXBufferObject> buffer = factory->CreateBuffer(bufferType, 1);
    CQXGPUGenerateHandleEvent(buffer).Process();
    CQXGPULoadBufferEvent(buffer, asset).Process();
    buffer->Bind();
    EXPECT_EQ(buffer->GetShadowData(), nullptr);
    // There is no shadow array behind this commit, and a null buffer has to accept it all the
    // same.
    buffer->CommitShadowData(8);
    CQXGPUUnloadBufferEvent(buffer).Process();
    CQXGPUFreeHandleEvent(buffer).Process();
    EXPECT_EQ(buffer->GetState(), IQXGPUObject::Invalid);
  }
  EXPECT_EQ(GetInt(GL_ARRAY_BUFFER_BINDING), 0);
  EXPECT_EQ(GetInt(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
  // A fresh context hands out name 1 first, unless a buffer was generated before.
  GLuint name = 0;
  glGenBuffers(1, &name);
  EXPECT_EQ(name, 1u);
  glDeleteBuffers(1, &name);
}

}  // namespace
