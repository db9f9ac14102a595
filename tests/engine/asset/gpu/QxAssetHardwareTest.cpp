/*
 * Steps hardware assets through a draw dispatcher by hand, with recording GPU objects in place of
 * real textures and framebuffers. EnsureGPUObject and the RequestGPU calls put events in a queue,
 * which Queued and CountQueued inspect; RunDraw executes them, and m_journal then lists the calls
 * that reached the GPU objects, in order, as "object:action". Because a pending upload absorbs
 * further load requests, many tests run the draw once after setup, so that what they count or read
 * afterwards comes from the step under test alone. Buffers have no recording object here, so their
 * tests look at the queue and at the CPU bytes instead.
 */
#include "asset/gpu/QxAssetHardware.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../QxAssetTestSupport.h"
#include "QxLogCapture.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxAssetShaderObject.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTextureFramebuffer.h"
#include "asset/gpu/QxAssetTextureRaw.h"

namespace {

using qxtest::QueuedGPUEvent;
using qxtest::RecordingGPUObject;
using Strings = std::vector<std::string>;

// Adds nothing of its own: m_draw, m_journal, Queued, CountQueued and RunDraw are inherited from
// the shared fixture.
class AssetHardware : public qxtest::AssetDrawTest {};

// ---- The upload protocol ----

TEST_F(AssetHardware, RequestBeforeTheGPUObjectExistsQueuesNothing) {
  // A request does not create the GPU object as a side effect. Until EnsureGPUObject has run, all
  // four report false and leave the queue empty.
  auto texture = std::make_shared<CQXAssetTextureFramebuffer>(4, 4, 0);
  EXPECT_FALSE(texture->RequestGPULoad());
  EXPECT_FALSE(texture->RequestGPUFree());
  EXPECT_FALSE(texture->RequestGPUInvalidate());
  EXPECT_FALSE(texture->RequestGPUGenerate());
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(texture->GetGPUObject(), nullptr);
}

TEST_F(AssetHardware, EnsureQueuesGenerationThenOneUploadUntilItRan) {
  auto texture = std::make_shared<CQXAssetTextureFramebuffer>(4, 4, 0);
  ASSERT_TRUE(texture->EnsureGPUObject());
  std::shared_ptr<IQXGPUObject> object = texture->GetGPUObject();
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(texture->EnsureGPUObject());
  EXPECT_EQ(texture->GetGPUObject(), object) << "made once";

  // EnsureGPUObject has already queued the upload, so the pending flag is set and both requests
  // below return true without adding an event. The queue stays at two, with generation first so
  // that the handle exists when the load runs.
  EXPECT_TRUE(texture->IsGPULoadPending());
  EXPECT_TRUE(texture->RequestGPULoad());
  EXPECT_TRUE(texture->RequestGPULoad());
  const std::vector<QueuedGPUEvent> queued = Queued();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].type, CQXEvent::GPUGenerateHandle);
  EXPECT_EQ(queued[1].type, CQXEvent::GPULoadBuffer);
  EXPECT_EQ(queued[1].object, object.get());

  RunDraw();
  EXPECT_EQ(m_journal, (Strings{"texture0:generate", "texture0:load"}));
  EXPECT_FALSE(texture->IsGPULoadPending());
  EXPECT_TRUE(texture->IsGPULoaded());
  // The recorder keeps the asset through a weak pointer, typed as the interface, hence the lock
  // and the cast before the addresses are compared.
  EXPECT_EQ(static_cast<RecordingGPUObject&>(*object).lastAsset.lock().get(),
            static_cast<IQXHardwareAsset*>(texture.get()));

  EXPECT_TRUE(texture->RequestGPULoad());
  EXPECT_EQ(CountQueued(CQXEvent::GPULoadBuffer), 1u) << "a new request after the upload queues again";
}

// Races 2000 load requests against the draw loop. If the pending flag could stay set with no event
// behind it, each later request would count as already queued and the texture would never be
// uploaded again.
TEST_F(AssetHardware, RequestsFromAnotherThreadWhileTheDrawRunsNeverStickThePendingFlag) {
  auto texture = std::make_shared<CQXAssetTextureFramebuffer>(2, 2, 0);
  ASSERT_TRUE(texture->EnsureGPUObject());
  std::atomic<bool> done{false};
  std::thread poster([&] {
    for (int i = 0; i < 2000; ++i) texture->RequestGPULoad();
    done = true;
  });
  while (!done) RunDraw();
  poster.join();
  // After the join no new request can arrive, but one may have been queued after the loop's last
  // draw step. This step takes it out, so a flag that is still set afterwards is stuck.
  RunDraw();
  EXPECT_FALSE(texture->IsGPULoadPending());
  EXPECT_TRUE(texture->RequestGPULoad());
  EXPECT_EQ(CountQueued(CQXEvent::GPULoadBuffer), 1u);
}

TEST_F(AssetHardware, OtherRequestsPostTheirEventAtPriorityZero) {
  auto buffer = std::make_shared<CQXAssetBufferObjectData>();
  ASSERT_TRUE(buffer->EnsureGPUObject());
  // Takes out the generate and load events that EnsureGPUObject queued, leaving just the three
  // requests below in the queue. They share one priority and keep the order in which they were
  // posted.
  RunDraw();
  EXPECT_TRUE(buffer->RequestGPUInvalidate());
  EXPECT_TRUE(buffer->RequestGPUGenerate());
  EXPECT_TRUE(buffer->RequestGPUFree());
  const std::vector<QueuedGPUEvent> queued = Queued();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0].type, CQXEvent::GPUInvalidateHandle);
  EXPECT_EQ(queued[1].type, CQXEvent::GPUGenerateHandle);
  EXPECT_EQ(queued[2].type, CQXEvent::GPUFreeHandle);
  for (const QueuedGPUEvent& event : queued) EXPECT_EQ(event.priority, 0);
}

TEST_F(AssetHardware, UploadOfAGoneAssetDoesNothing) {
  auto texture = std::make_shared<CQXAssetTextureFramebuffer>(4, 4, 0);
  ASSERT_TRUE(texture->EnsureGPUObject());
  // The queued events do not keep the asset alive: it is destroyed here with its generate and load
  // still waiting. The generate needs only the GPU object and still runs, the load finds its asset
  // gone and is skipped, and the free posted by the destructor comes last.
  texture.reset();
  RunDraw();
  EXPECT_EQ(m_journal, (Strings{"texture0:generate", "texture0:free"}));
}

TEST_F(AssetHardware, DestructionFreesTheHandleOnceOnTheDrawThread) {
  auto texture = std::make_shared<CQXAssetTextureFramebuffer>(4, 4, 0);
  ASSERT_TRUE(texture->EnsureGPUObject());
  RunDraw();
  texture.reset();
  // The destructor posts the free instead of carrying it out, so the handle lives on until the
  // next draw step.
  EXPECT_EQ(CountQueued(CQXEvent::GPUFreeHandle), 1u);
  EXPECT_EQ(Queued().size(), 1u);
  RunDraw();
  EXPECT_EQ(m_journal.back(), "texture0:free");

  // Without a GPU object there is nothing to free.
  {
    auto never = std::make_shared<CQXAssetTextureFramebuffer>(4, 4, 0);
  }
  EXPECT_TRUE(Queued().empty());
}

TEST_F(AssetHardware, RefusedGPUObjectFailsEnsureWithTheClassName) {
  qxtest::LogCapture log;
  // This format makes the test factory hand back no GPU object. EnsureGPUObject must then return
  // false, queue nothing and log a single error that names the concrete class, not the base class
  // it runs in.
  auto texture = std::make_shared<CQXAssetTextureFramebuffer>(4, 4, qxtest::RecordingMaterialFactory::kRefusedFormat);
  EXPECT_FALSE(texture->EnsureGPUObject());
  EXPECT_EQ(texture->GetGPUObject(), nullptr);
  EXPECT_TRUE(Queued().empty());
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].tag, "CQXAssetHardware");
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
  EXPECT_EQ(log.Lines()[0].message,
            "Could not generate hardware asset! CQXAssetTextureFramebuffer::CreateGPUObject() may not return null!");
}

TEST_F(AssetHardware, WithoutADrawDispatcherTheObjectIsKeptAndLaterRequestsTryAgain) {
  qxtest::LogCapture log;
  CQXEventDispatcher::SetDrawDispatcher(nullptr);
  auto texture = std::make_shared<CQXAssetTextureFramebuffer>(4, 4, 0);
  // The result tells whether the GPU object exists, not whether its events could be queued, so it
  // is true even with no dispatcher. The two warnings checked below cover the generation that
  // could not be posted and the load that could not be posted.
  EXPECT_TRUE(texture->EnsureGPUObject());
  EXPECT_NE(texture->GetGPUObject(), nullptr);
  EXPECT_FALSE(texture->RequestGPULoad());
  EXPECT_FALSE(texture->RequestGPUFree());
  EXPECT_FALSE(texture->RequestGPUInvalidate());
  EXPECT_FALSE(texture->RequestGPUGenerate());
  const std::vector<qxtest::CapturedLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u) << "free, invalidate and generate fail silently";
  EXPECT_EQ(lines[0].severity, CQXLogSeverity::Warning);
  EXPECT_EQ(
      lines[0].message,
      "Could not generate hardware asset because draw dispatcher was null. See " "CQXEventDispatcher::GetDrawDispatcher().");
  EXPECT_EQ(lines[1].severity, CQXLogSeverity::Warning);
  EXPECT_EQ(
      lines[1].message,
      "Hardware load request could not be completed because the draw dispatcher was null. See " "CQXEventDispatcher::GetDrawDispatcher().");

  // With a dispatcher back in place the same texture can be uploaded. This works only if the
  // failed request left the pending flag clear; otherwise the call would return true and queue
  // nothing.
  CQXEventDispatcher::SetDrawDispatcher(m_draw);
  EXPECT_TRUE(texture->RequestGPULoad());
  EXPECT_EQ(CountQueued(CQXEvent::GPULoadBuffer), 1u);
}

TEST_F(AssetHardware, AnAssetNoSharedPointerHoldsCannotQueueItsUpload) {
  qxtest::LogCapture log;
  // An asset on the stack has no shared owner from which a weak reference could be taken, and the
  // upload event needs one to notice a destroyed asset. The GPU object is still made, but no load
  // is queued and the pending flag must not be left set.
  CQXAssetTextureFramebuffer texture(4, 4, 0);
  EXPECT_TRUE(texture.EnsureGPUObject());
  EXPECT_FALSE(texture.IsGPULoadPending());
  EXPECT_EQ(CountQueued(CQXEvent::GPULoadBuffer), 0u);
  EXPECT_EQ(log.Count("is not held by a std::shared_ptr"), 1u);
}

// ---- Texture base ----

TEST_F(AssetHardware, SamplingSettersInvalidateAndUploadAsTheRulesSay) {
  auto texture = std::make_shared<CQXAssetTextureFramebuffer>(16, 8, 0);
  ASSERT_TRUE(texture->EnsureGPUObject());
  RunDraw();
  const CQXTextureRegion whole{0, 0, 16, 8};

  // The steps share one texture and run in order, so each starts from the state the previous one
  // left. "mipmapping off once on", for instance, has no effect only because the step before it
  // switched mipmapping on. Reordering the table changes what it tests.
  struct Step {
    const char* name;
    void (*apply)(CQXAssetTextureBase&);
    bool uploads;
  };
  // The setters differ on unchanged values: the wrap setter skips the upload, while the filter
  // setter requests one even for the same modes. A step that uploads must also mark the whole 16
  // by 8 texture dirty, and one that does not must leave the dirty list empty.
  const Step steps[] = {
      {"wrap unchanged", [](CQXAssetTextureBase& t) { t.SetWrapMode(0, 0); }, false},
      {"wrap changed", [](CQXAssetTextureBase& t) { t.SetWrapMode(2, 1); }, true},
      {"filter unchanged", [](CQXAssetTextureBase& t) { t.SetFilterMode(0, 0); }, true},
      {"mipmapping on", [](CQXAssetTextureBase& t) { t.SetMipmapping(true); }, true},
      {"mipmapping off once on", [](CQXAssetTextureBase& t) { t.SetMipmapping(false); }, false},
      {"whole record", [](CQXAssetTextureBase& t) { t.SetTextureParameters({1, 1, 1, 1, false}); }, true},
  };
  for (const Step& step : steps) {
    texture->ClearDirtyRegions();
    step.apply(*texture);
    EXPECT_EQ(CountQueued(CQXEvent::GPULoadBuffer), step.uploads ? 1u : 0u) << step.name;
    EXPECT_EQ(texture->GetDirtyRegions(),
              step.uploads ? std::vector<CQXTextureRegion>{whole} : std::vector<CQXTextureRegion>{})
        << step.name;
    // Runs the upload so that the next step starts with an empty queue. Left pending, it would be
    // counted again in a step that expects none.
    RunDraw();
  }
  EXPECT_EQ(texture->GetTextureParameters(), (CQXTextureParameters{1, 1, 1, 1, false}));
  texture->SetMipmapping(true);
  EXPECT_TRUE(texture->GetMipmapping());
  texture->SetMipmapping(false);
  EXPECT_TRUE(texture->GetMipmapping()) << "once on, it stays on";
}

TEST_F(AssetHardware, AddDirtyRegionKeepsOneBoundingBox) {
  auto texture = std::make_shared<CQXAssetTextureFramebuffer>(64, 64, 0);
  texture->AddDirtyRegion({0, 0, 10, 10});
  // The first region ends at (10, 10) and the second at (25, 15), so the merged box is 25 by 15
  // from the origin. The next region starts at x = -3 and ends at y = 31, which moves the left
  // edge to -3, makes the width 25 + 3 = 28 and the height 31. The box is not clipped to the
  // texture, as the negative origin shows.
  texture->AddDirtyRegion({20, 5, 5, 10});
  EXPECT_EQ(texture->GetDirtyRegions(), (std::vector<CQXTextureRegion>{{0, 0, 25, 15}}));
  texture->AddDirtyRegion({-3, 30, 1, 1});
  EXPECT_EQ(texture->GetDirtyRegions(), (std::vector<CQXTextureRegion>{{-3, 0, 28, 31}}));

  // Appending bypasses the merge: the region becomes a second entry although it lies inside the
  // existing box.
  texture->AppendDirtyRegion({1, 1, 1, 1});
  EXPECT_EQ(texture->GetDirtyRegions().size(), 2u);
  texture->ClearDirtyRegions();
  EXPECT_TRUE(texture->GetDirtyRegions().empty());
}

// ---- Raw textures ----

TEST_F(AssetHardware, RawTextureStoresRowLengthAndRefusesShortRowsInMode2) {
  auto raw = std::make_shared<CQXAssetTextureRaw>(1, 5);
  static uint8_t pixels[64];
  raw->SetData(pixels, 6, 2, 1);
  EXPECT_EQ(raw->GetRowLength(), 6) << "0 means the width";
  EXPECT_EQ(raw->GetData(), pixels);
  EXPECT_EQ(raw->GetDirtyRegions(), (std::vector<CQXTextureRegion>{{0, 0, 6, 2}}));

  static uint8_t other[64];
  // A row length of 7 is shorter than the width of 8, so mode 2 refuses the whole call: pointer
  // and width both stay as they were. The next call passes 9, which is long enough, and everything
  // is replaced.
  raw->SetData(other, 8, 2, 7, 2);
  EXPECT_EQ(raw->GetData(), pixels) << "mode 2 keeps the previous data";
  EXPECT_EQ(raw->GetWidth(), 6);
  raw->SetData(other, 8, 2, 9, 2);
  EXPECT_EQ(raw->GetData(), other);
  EXPECT_EQ(raw->GetRowLength(), 9);
  EXPECT_EQ(raw->GetDataMode(), 2);
}

TEST_F(AssetHardware, RawTextureOwnsMode0BuffersAndFreesThemOnce) {
  auto raw = std::make_shared<CQXAssetTextureRaw>(1, 0);
  auto* first = static_cast<uint8_t*>(std::malloc(16));
  // Mode 0 hands the malloc block to the texture, which frees it when it is replaced, released or
  // destroyed. The test must not free it, and must not pass memory that did not come from malloc.
  // The size is 2 * 2 pixels of 4 bytes = 16.
  raw->SetData(first, 2, 2, 0);
  // Refilled in place and handed in again: still the texture's, and not freed by the hand-over.
  std::memset(first, 7, 16);
  raw->SetData(first, 2, 2, 0);
  EXPECT_EQ(raw->GetData()[15], 7);
  auto* second = static_cast<uint8_t*>(std::malloc(16));
  raw->SetData(second, 2, 2, 0);  // frees first
  EXPECT_EQ(raw->GetApproximateSize().mainMemory, 16u);
  raw->ReleaseData();  // frees second
  EXPECT_EQ(raw->GetData(), nullptr);
  EXPECT_EQ(raw->GetApproximateSize().mainMemory, 0u);
  raw->SetData(static_cast<uint8_t*>(std::malloc(4)), 1, 1, 0);  // freed with the texture
}

TEST_F(AssetHardware, RawTextureMode3UploadsAtOnceAndKeepsNoPointer) {
  auto raw = std::make_shared<CQXAssetTextureRaw>(1, 0);
  ASSERT_TRUE(raw->EnsureGPUObject());
  RunDraw();
  m_journal.clear();
  uint8_t pixels[16] = {};
  // The load shows up in the journal with no draw step after it, so the upload ran inside SetData.
  // That is why a pixel array on the stack is enough in this mode: the pointer is dropped before
  // the call returns and no event is left that would need it.
  raw->SetData(pixels, 2, 2, 3);
  EXPECT_EQ(m_journal, (Strings{"texture0:load"}));
  EXPECT_EQ(raw->GetData(), nullptr);
  EXPECT_EQ(CountQueued(CQXEvent::GPULoadBuffer), 0u);
}

TEST_F(AssetHardware, RawTextureHandsItsPixelsToTheUploader) {
  auto raw = std::make_shared<CQXAssetTextureRaw>(1, 2);
  uint8_t pixels[40] = {};
  CQXTexturePixels view;
  EXPECT_FALSE(raw->GetPixels(view));
  // The row length of 10 exceeds the width of 4, and the view must carry both, or the uploader
  // would look for the second row in the wrong place. The second constructor argument comes back
  // as the view's colorMode.
  raw->SetData(pixels, 4, 2, 10, 1);
  IQXTextureData* data = raw->AsTextureData();
  ASSERT_EQ(data, static_cast<IQXTextureData*>(raw.get()));
  EXPECT_EQ(data->GetTextureKind(), IQXTextureData::kRawTexture);
  ASSERT_TRUE(data->GetPixels(view));
  EXPECT_EQ(view.data, pixels);
  EXPECT_EQ(view.rowLength, 10);
  EXPECT_EQ(view.width, 4);
  EXPECT_EQ(view.colorMode, 2);
}

// ---- Framebuffers ----

TEST_F(AssetHardware, FramebufferAttachmentsAndForwardingOrder) {
  auto framebuffer = std::make_shared<CQXAssetFramebuffer>();
  framebuffer->SetSize(32, 16);
  // An attachment takes the framebuffer's size at the moment it is created, so SetSize has to come
  // first. A later SetSize does not reach it, as the colour texture's unchanged width of 32 shows
  // further down.
  framebuffer->CreateAttachment(CQXAssetFramebuffer::kColorAttachment);
  framebuffer->CreateAttachment(CQXAssetFramebuffer::kDepthAttachment);
  ASSERT_TRUE(framebuffer->EnsureGPUObject());
  EXPECT_TRUE(framebuffer->HasAttachment(0));
  EXPECT_TRUE(framebuffer->HasAttachment(1));
  std::shared_ptr<CQXAssetTextureBase> color = framebuffer->GetAttachment(0);
  std::shared_ptr<CQXAssetTextureBase> depth = framebuffer->GetAttachment(1);
  EXPECT_EQ(color->GetFormat(), 0);
  EXPECT_EQ(depth->GetFormat(), 3);
  EXPECT_EQ(depth->GetWidth(), 32);
  EXPECT_EQ(depth->GetHeight(), 16);
  EXPECT_EQ(framebuffer->GetAttachmentGPUObject(1), depth->GetGPUObject());
  RunDraw();
  // The recorder names a texture by its format, so texture0 is the colour attachment and texture3
  // the depth one. Both are generated and loaded before the framebuffer that refers to them.
  EXPECT_EQ(m_journal, (Strings{"texture0:generate", "texture0:load", "texture3:generate", "texture3:load",
                                "framebuffer:generate", "framebuffer:load"}));

  m_journal.clear();
  framebuffer->RequestGPULoad();
  framebuffer->RequestGPUInvalidate();
  framebuffer->RequestGPUGenerate();
  framebuffer->RequestGPUFree();
  RunDraw();
  // The forwarding order depends on the request. Load and free go to the attachments first and the
  // framebuffer last; invalidate and generate go to the framebuffer first.
  EXPECT_EQ(m_journal,
            (Strings{"texture0:load", "texture3:load", "framebuffer:load", "framebuffer:invalidate",
                     "texture0:invalidate", "texture3:invalidate", "framebuffer:generate", "texture0:generate",
                     "texture3:generate", "texture0:free", "texture3:free", "framebuffer:free"}));

  // The attachments keep their size; a removed one is no longer forwarded to.
  framebuffer->SetSize(8, 8);
  EXPECT_EQ(color->GetWidth(), 32);
  RunDraw();
  m_journal.clear();
  // Removal itself requests an upload of the remaining attachment and the framebuffer. No
  // "texture0:free" appears, because the local variable color still holds the removed texture.
  framebuffer->RemoveAttachment(0);
  EXPECT_FALSE(framebuffer->HasAttachment(0));
  EXPECT_EQ(framebuffer->GetAttachment(0), nullptr);
  RunDraw();
  EXPECT_EQ(m_journal, (Strings{"texture3:load", "framebuffer:load"}));
}

TEST_F(AssetHardware, FramebufferWithoutAttachmentsStandsForTheScreen) {
  auto screen = std::make_shared<CQXAssetFramebuffer>();
  // With no attachment present when the GPU object is made, the framebuffer gets the screen object
  // instead of an offscreen one.
  ASSERT_TRUE(screen->EnsureGPUObject());
  RunDraw();
  EXPECT_EQ(m_journal, (Strings{"screen:generate", "screen:load"}));
  EXPECT_EQ(screen->AsFramebufferData(), static_cast<const IQXFramebufferData*>(screen.get()));
}

TEST_F(AssetHardware, FramebufferRefusesOtherAttachmentIndices) {
  qxtest::LogCapture log;
  auto framebuffer = std::make_shared<CQXAssetFramebuffer>();
  // These are the nearest indices on either side of the valid 0 and 1. The five calls per index
  // make ten in all but only four log lines, so some of the refusals are silent.
  for (int index : {-1, 2}) {
    framebuffer->CreateAttachment(index);
    framebuffer->RemoveAttachment(index);
    EXPECT_FALSE(framebuffer->HasAttachment(index));
    EXPECT_EQ(framebuffer->GetAttachment(index), nullptr);
    EXPECT_EQ(framebuffer->GetAttachmentGPUObject(index), nullptr);
  }
  EXPECT_EQ(log.Count("Invalid attachment index"), 4u);
}

TEST_F(AssetHardware, FramebufferDestructionFreesAttachmentsAndItself) {
  auto framebuffer = std::make_shared<CQXAssetFramebuffer>();
  framebuffer->SetSize(4, 4);
  framebuffer->CreateAttachment(0);
  ASSERT_TRUE(framebuffer->EnsureGPUObject());
  RunDraw();
  m_journal.clear();
  // The framebuffer holds the last reference to its attachment, so destroying it frees both, the
  // attachment first.
  framebuffer.reset();
  RunDraw();
  EXPECT_EQ(m_journal, (Strings{"texture0:free", "framebuffer:free"}));
}

// ---- Buffer data ----

TEST_F(AssetHardware, BufferSetDataCopiesOrZeroesAndRequestsAnUpload) {
  auto buffer = std::make_shared<CQXAssetBufferObjectData>();
  ASSERT_TRUE(buffer->EnsureGPUObject());
  RunDraw();
  const uint16_t indices[] = {1, 2, 3};
  buffer->SetData(indices, sizeof(uint16_t), 3);
  EXPECT_EQ(buffer->GetDataSize(), 6u);
  // The expected bytes assume a little-endian host: the uint16_t value 1 is stored as 1, 0.
  EXPECT_EQ(buffer->GetData(), (std::vector<uint8_t>{1, 0, 2, 0, 3, 0}));
  EXPECT_EQ(CountQueued(CQXEvent::GPULoadBuffer), 1u);

  RunDraw();

  auto dynamic = std::make_shared<CQXAssetBufferObjectData>();
  // Has to come before SetData: null data is accepted only for dynamic usage, and for a static
  // buffer it stops the program.
  dynamic->SetUsage(IQXBufferData::QX_BUFFER_USAGE_DYNAMIC);
  dynamic->SetData(nullptr, 4, 6);
  EXPECT_EQ(dynamic->GetData(), std::vector<uint8_t>(24, 0));
  EXPECT_EQ(dynamic->GetDataSize(), 24u);

  // Null data only sizes the bytes: what was there stays, new bytes are zero, extra bytes go.
  buffer->SetUsage(IQXBufferData::QX_BUFFER_USAGE_DYNAMIC);
  // 4 * 2 asks for 8 bytes: the six already there stay and two zeros follow. The next call asks
  // for 2 * 1 = 2 and keeps only the first two. The capacity must shrink as well, or the buffer
  // would go on holding memory it no longer uses.
  buffer->SetData(nullptr, 4, 2);
  EXPECT_EQ(buffer->GetData(), (std::vector<uint8_t>{1, 0, 2, 0, 3, 0, 0, 0}));
  buffer->SetData(nullptr, 2, 1);
  EXPECT_EQ(buffer->GetData(), (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(buffer->GetData().capacity(), 2u);
  EXPECT_EQ(buffer->GetApproximateSize().mainMemory, 2u);
  EXPECT_EQ(CountQueued(CQXEvent::GPULoadBuffer), 1u);
}

TEST_F(AssetHardware, BufferAssignResizeAndSettersRequestUploads) {
  auto buffer = std::make_shared<CQXAssetBufferObjectData>();
  buffer->Assign({1, 2, 3});
  EXPECT_EQ(buffer->GetDataSize(), 3u);
  buffer->Assign(buffer->GetData());
  EXPECT_EQ(buffer->GetData(), (std::vector<uint8_t>{1, 2, 3})) << "assigning its own bytes keeps them";
  // 2 * 4 gives 8 bytes: the three assigned ones, then five zeros.
  buffer->Resize(2, 4);
  EXPECT_EQ(buffer->GetData(), (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0}));
  EXPECT_EQ(buffer->GetApproximateSize().mainMemory, 8u);

  ASSERT_TRUE(buffer->EnsureGPUObject());
  RunDraw();
  buffer->SetIndexFormat(2);
  // Runs the upload that SetIndexFormat may have queued. Without this step it would merge with the
  // one from SetIndexBatchLimits, and the count of 1 would say nothing about the second setter.
  RunDraw();
  buffer->SetIndexBatchLimits(6, 4);
  EXPECT_EQ(CountQueued(CQXEvent::GPULoadBuffer), 1u);
  EXPECT_EQ(buffer->GetIndexFormat(), 2);
  EXPECT_EQ(buffer->GetIndexBatchIndices(), 6);
  EXPECT_EQ(buffer->GetIndexBatchVertices(), 4);
}

TEST(AssetBufferDeathTest, NullDataForAStaticBufferStopsTheProgram) {
  // The threadsafe style runs the test afresh in a new process instead of continuing from a fork,
  // which matters in a program whose other tests start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child process, and gtest matches the message against that process's
  // stderr. Logging is therefore enabled and pointed at stderr inside the block. The buffer keeps
  // its default usage, which is static.
  EXPECT_DEATH(
      {
        QxLogEnable();
        QxLogSetPolicy(std::make_shared<qxtest::StderrLogPolicy>());
        auto buffer = std::make_shared<CQXAssetBufferObjectData>();
        buffer->SetData(nullptr, 4, 6);
      },
      "Can only pass nullptr data for buffers that have a QX_BUFFER_USAGE_DYNAMIC usage\\.");
}

TEST_F(AssetHardware, StaticBufferWithOption1DropsItsBytesAfterUpload) {
  struct Case {
    uint32_t option;
    uint8_t usage;
    bool dropped;
  };
  // Both conditions are needed: option 1 and usage 0. Option 2 keeps the bytes, so the option is
  // not a plain on or off switch, and usage 1 keeps them even with option 1.
  const Case cases[] = {{1, 0, true}, {0, 0, false}, {2, 0, false}, {1, 1, false}};
  for (const Case& c : cases) {
    auto buffer = std::make_shared<CQXAssetBufferObjectData>();
    buffer->SetHardwareOption(c.option);
    buffer->SetUsage(c.usage);
    buffer->Assign({1, 2, 3, 4});
    ASSERT_TRUE(buffer->EnsureGPUObject());
    // What the draw thread runs after an upload that reached the GPU.
    buffer->OnGPULoaded();
    EXPECT_EQ(buffer->GetData().empty(), c.dropped) << c.option << " " << int(c.usage);
    EXPECT_EQ(buffer->GetDataSize(), 4u) << "the size stays for the GPU estimate";
  }
}

TEST_F(AssetHardware, StaticBufferKeepsItsBytesWhenNothingReachedTheGPU) {
  // The null back end uploads nothing: dropping the CPU copy would lose the data on both sides.
  auto buffer = std::make_shared<CQXAssetBufferObjectData>();
  buffer->SetHardwareOption(1);
  buffer->Assign({1, 2, 3, 4});
  ASSERT_TRUE(buffer->EnsureGPUObject());
  RunDraw();
  EXPECT_FALSE(buffer->IsGPULoaded());
  EXPECT_EQ(buffer->GetData(), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// ---- Shader programs ----

TEST_F(AssetHardware, ShaderProgramListsAndSizeEstimate) {
  auto program = std::make_shared<CQXAssetShaderProgram>();
  // The estimate is 128 plus 8 for each slot reserved in the shader and attribute lists. A new
  // program has room for two shaders and no attributes: 128 + 2 * 8 = 144.
  EXPECT_EQ(program->GetApproximateSize(), (CQXAssetSizeInfo{128 + 16, 0})) << "room for two shaders";
  auto vertex = std::make_shared<CQXAssetShaderObject>();
  vertex->SetCode("v", 1, 1);
  vertex->SetName("VSHADER");
  auto fragment = std::make_shared<CQXAssetShaderObject>();
  fragment->SetShaderType(1);
  program->AddShader(vertex);
  program->AddShader(fragment);
  // Vertex is added a second time, yet a single RemoveShader must leave fragment alone in the
  // list. Adding vertex again afterwards puts it behind fragment, the order the shader sources are
  // checked in below.
  program->AddShader(vertex);
  program->RemoveShader(vertex);
  ASSERT_EQ(program->GetShaders().size(), 1u);
  EXPECT_EQ(program->GetShaders()[0], fragment);
  program->AddShader(vertex);

  program->SetAttribute("QxVertexPosition", 0);
  program->SetAttribute("QxVertexTexCoord", 1);
  // Setting a known name to a new location does not edit the entry in place: the old one goes and
  // the new one is added at the end, so QxVertexTexCoord moves to the front.
  program->SetAttribute("QxVertexPosition", 2);
  ASSERT_EQ(program->GetAttributes().size(), 2u);
  EXPECT_EQ(program->GetAttributes()[0].name, "QxVertexTexCoord");
  EXPECT_EQ(program->GetAttributes()[1].name, "QxVertexPosition");
  EXPECT_EQ(program->GetAttributes()[1].location, 2);
  program->RemoveAttribute("QxVertexTexCoord");
  ASSERT_EQ(program->GetAttributes().size(), 1u);

  // Computed from the capacities because how far a vector grows is up to the standard library; a
  // fixed number could fail on another one.
  const uint32_t expected =
      static_cast<uint32_t>(128 + 8 * program->GetShaders().capacity() + 8 * program->GetAttributes().capacity());
  EXPECT_EQ(program->GetApproximateSize().mainMemory, expected);

  const std::vector<IQXShaderProgramData::Shader> sources = program->AsShaderProgramData()->GetShaderSources();
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].shaderType, 1u);
  EXPECT_EQ(sources[1].name, "VSHADER");
  EXPECT_EQ(sources[1].codeSize, 1u);
  EXPECT_EQ(sources[1].code[0], 'v');
}

TEST_F(AssetHardware, ShaderProgramUnchangedAttributeRequestsNothing) {
  auto program = std::make_shared<CQXAssetShaderProgram>();
  ASSERT_TRUE(program->EnsureGPUObject());
  program->SetAttribute("QxVertexPosition", 0);
  // Clears the upload caused by the first SetAttribute, so that the count of zero below is about
  // the repeated call.
  RunDraw();
  program->SetAttribute("QxVertexPosition", 0);
  EXPECT_EQ(CountQueued(CQXEvent::GPULoadBuffer), 0u);
  program->AddShader(nullptr);
  EXPECT_TRUE(program->GetShaders().empty()) << "an empty shader is refused";
}

// A program that records what the draw thread does with it.
class RecordedProgram final : public CQXAssetShaderProgram {
 public:
  explicit RecordedProgram(Strings* journal) : m_journal(journal) {}

 protected:
  // Gives the program a recording object, so that its generate and load appear in the journal and
  // it can count as loaded without a GPU.
  std::shared_ptr<IQXGPUObject> CreateGPUObject() override {
    return std::make_shared<RecordingGPUObject>("program", m_journal);
  }

 private:
  // Borrowed from the fixture and passed on to the GPU object, so the journal must outlive both.
  Strings* m_journal;
};

TEST_F(AssetHardware, AProgramLeftToItsFirstUseIsBuiltThenAndOnlyThen) {
  auto program = std::make_shared<RecordedProgram>(&m_journal);
  // Must come before EnsureGPUObject, which would otherwise queue the build straight away.
  program->DeferBuildToFirstUse();
  ASSERT_TRUE(program->EnsureGPUObject());
  program->SetAttribute("QxVertexPosition", 0);
  EXPECT_EQ(CountQueued(CQXEvent::GPULoadBuffer), 0u) << "neither the GPU object nor a change queues a build";
  EXPECT_FALSE(program->IsGPULoadPending());
  EXPECT_FALSE(program->RequestGPULoad());
  RunDraw();
  EXPECT_EQ(m_journal, (Strings{"program:generate"}));

  // The load is in the journal without a draw step, so the build runs inside this call. The second
  // call finds the program built and does nothing.
  program->BuildIfDeferred();
  program->BuildIfDeferred();
  EXPECT_EQ(m_journal, (Strings{"program:generate", "program:load"}));
  EXPECT_TRUE(program->IsGPULoaded());

  program->SetAttribute("QxVertexTexCoord", 1);
  EXPECT_EQ(CountQueued(CQXEvent::GPULoadBuffer), 1u) << "once built, a change is built as any program's";
}

// ---- Sizes and priorities ----

TEST_F(AssetHardware, GPUSizesCountOnlyOnceLoaded) {
  auto framebufferTexture = std::make_shared<CQXAssetTextureFramebuffer>(10, 10, 6);
  auto rgbaTexture = std::make_shared<CQXAssetTextureFramebuffer>(10, 10, 0);
  auto raw = std::make_shared<CQXAssetTextureRaw>(1, 5);
  raw->SetData(static_cast<uint8_t*>(std::malloc(100 * 100)), 100, 100, 0);
  raw->SetMipmapping(true);
  EXPECT_EQ(framebufferTexture->GetApproximateSize(), (CQXAssetSizeInfo{0, 0}));
  EXPECT_EQ(raw->GetApproximateSize(), (CQXAssetSizeInfo{10000, 0}));
  for (const auto& asset : std::vector<std::shared_ptr<CQXAssetHardware>>{framebufferTexture, rgbaTexture, raw}) {
    ASSERT_TRUE(asset->EnsureGPUObject());
  }
  RunDraw();
  EXPECT_EQ(framebufferTexture->GetApproximateSize(), (CQXAssetSizeInfo{0, 200}));
  EXPECT_EQ(rgbaTexture->GetApproximateSize(), (CQXAssetSizeInfo{0, 400}));
  // One byte per pixel gives 100 * 100 = 10000 on the CPU. Mipmaps add a third on the GPU: 10000 *
  // 4 / 3 = 13333, rounded down.
  EXPECT_EQ(raw->GetApproximateSize(), (CQXAssetSizeInfo{10000, 13333}));

  auto framebuffer = std::make_shared<CQXAssetFramebuffer>();
  framebuffer->SetSize(10, 10);
  // EnsureGPUObject is never called on this framebuffer, yet one draw step is enough for its
  // attachments to count as loaded: CreateAttachment sets up their GPU objects itself. The total
  // is 10 * 10 * 4 for colour plus the same for depth, 800.
  framebuffer->CreateAttachment(0);
  framebuffer->CreateAttachment(1);
  EXPECT_EQ(framebuffer->GetApproximateSize(), (CQXAssetSizeInfo{4, 0}));
  RunDraw();
  EXPECT_EQ(framebuffer->GetApproximateSize(), (CQXAssetSizeInfo{4, 800}));
}

TEST_F(AssetHardware, NonBitmapKindsUploadAtPriorityZero) {
  const std::shared_ptr<CQXAssetHardware> assets[] = {
      std::make_shared<CQXAssetTextureFramebuffer>(2, 2, 0), std::make_shared<CQXAssetTextureRaw>(1, 0),
      std::make_shared<CQXAssetBufferObjectData>(), std::make_shared<CQXAssetShaderProgram>()};
  for (const std::shared_ptr<CQXAssetHardware>& asset : assets) {
    ASSERT_TRUE(asset->EnsureGPUObject());
    for (const QueuedGPUEvent& event : Queued()) {
      if (event.type == CQXEvent::GPULoadBuffer) {
        EXPECT_EQ(event.priority, 0) << asset->GetAssetTypeName();
      }
    }
    // Drops the events without running them, so the next round sees only those of its own asset.
    m_draw->ClearEvents();
  }
}

}  // namespace
