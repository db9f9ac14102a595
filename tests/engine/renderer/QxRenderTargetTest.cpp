// Render targets: their initial state, the framebuffers the screen and offscreen kinds make, and
// how those framebuffers enter and leave the asset manager. The recording material factory of the
// asset tests labels the GPU objects, so the tests see which kind of framebuffer and which
// attachment formats were asked for.

#include "renderer/QxRenderTarget.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../asset/QxAssetTestSupport.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxAssetTextureBase.h"

namespace {

// The dynamic_cast gives null both for an empty pointer and for an object of another class, so
// either reads as "none" and fails a label comparison instead of crashing the test.
std::string Label(const std::shared_ptr<IQXGPUObject>& object) {
  auto* recorded = dynamic_cast<qxtest::RecordingGPUObject*>(object.get());
  return recorded != nullptr ? recorded->Label() : std::string("none");
}

// Compares pointers, not IDs, so it still gives a right answer for an asset whose ID has gone back
// to InvalidID.
bool IsManaged(CQXAssetManager& manager, const std::shared_ptr<CQXAsset>& asset) {
  for (const std::shared_ptr<CQXAsset>& managed : manager.GetAssets()) {
    if (managed == asset) return true;
  }
  return false;
}

// Puts a real asset manager behind the global asset services for each TEST_F below. The
// RenderTargetState tests do without it, as they create no framebuffer.
class RenderTarget : public qxtest::AssetDrawTest {
 protected:
  void SetUp() override {
    AssetDrawTest::SetUp();
    // The manager comes first because the services are built on a reference to it; the global
    // instance is set last, from a raw pointer that the fixture keeps owning.
    manager = std::make_unique<CQXAssetManager>();
    services = std::make_unique<CQXAssetManagerServices>(*manager);
    IQXAssetServices::SetInstance(services.get());
  }
  void TearDown() override {
    // The reverse of SetUp: the global pointer is cleared before the object behind it goes, and
    // the services go before the manager they refer to. Targets are locals of the test bodies, so
    // their destructors have already run by now.
    IQXAssetServices::SetInstance(nullptr);
    services.reset();
    manager.reset();
    AssetDrawTest::TearDown();
  }

  // Declared before the services so that implicit destruction, too, would release the services
  // first.
  std::unique_ptr<CQXAssetManager> manager;
  std::unique_ptr<CQXAssetManagerServices> services;
};

TEST(RenderTargetState, StartsAsAColourTargetClearingEverythingToOpaqueBlack) {
  CQXRenderTarget target;
  EXPECT_EQ(target.GetType(), CQXRenderTarget::ColorOnly);
  // Both clear bits: 1 is ClearColor, 2 the other one.
  EXPECT_EQ(target.GetClearFlags(), 3u);
  EXPECT_EQ(target.GetClearColor(), CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_EQ(target.GetScaleX(), 1.0f);
  EXPECT_EQ(target.GetScaleY(), 1.0f);
  EXPECT_EQ(target.GetScaleZ(), 1.0f);
  EXPECT_EQ(target.GetViewport(), CQXViewport());
  EXPECT_EQ(target.GetFramebuffer(), nullptr);
  EXPECT_EQ(target.GetFramebufferGPUObject(), nullptr);
  target.SetFramebufferSize(10, 10);  // nothing to forward to
}

TEST(RenderTargetState, ClearFlagsAreSetAndClearedBitByBit) {
  CQXRenderTarget target;
  EXPECT_TRUE(target.IsClearFlagSet(3));
  target.SetClearFlag(CQXRenderTarget::ClearColor, false);
  // 3 & ~1 = 2: only the named bit goes.
  EXPECT_EQ(target.GetClearFlags(), 2u);
  EXPECT_FALSE(target.IsClearFlagSet(1));
  EXPECT_TRUE(target.IsClearFlagSet(3)) << "any one of the bits is enough";
  target.SetClearFlag(3, false);
  EXPECT_FALSE(target.IsClearFlagSet(3));
  target.SetClearFlag(1, true);
  EXPECT_EQ(target.GetClearFlags(), 1u);
  // Setting a mask that is partly set already keeps the old bit: 1 | 3 = 3.
  target.SetClearFlag(3, true);
  EXPECT_EQ(target.GetClearFlags(), 3u);
}

TEST(RenderTargetState, KindsAreRegisteredAsNonInstantiableTypes) {
  const CQXRuntimeTypeInfo* base = CQXRuntimeTypeInfo::FindByName("CQXRenderTarget");
  const CQXRuntimeTypeInfo* screen = CQXRuntimeTypeInfo::FindByName("CQXScreenRenderTarget");
  const CQXRuntimeTypeInfo* offscreen = CQXRuntimeTypeInfo::FindByName("CQXOffscreenRenderTarget");
  // The records are dereferenced below, so a missing registration has to end the test here.
  ASSERT_NE(base, nullptr);
  ASSERT_NE(screen, nullptr);
  ASSERT_NE(offscreen, nullptr);
  // The base is in the list as well, so IsA must also hold for a type and itself.
  for (const CQXRuntimeTypeInfo* record : {base, screen, offscreen}) {
    EXPECT_FALSE(record->IsInstantiable()) << record->GetName().GetCString();
    EXPECT_TRUE(record->IsA(base)) << record->GetName().GetCString();
  }
  EXPECT_FALSE(screen->IsA(offscreen));
  EXPECT_FALSE(base->IsA(screen));
}

// Asking the offscreen kind for the Screen type is a case too: it gives a framebuffer with no
// attachments, labelled "screen".
TEST_F(RenderTarget, OffscreenTargetGetsTheAttachmentsItsTypeNames) {
  struct Case {
    int32_t type;
    bool color;
    bool depth;
    const char* framebuffer;
  };
  const Case cases[] = {
      {CQXRenderTarget::Screen, false, false, "screen"},
      {CQXRenderTarget::ColorOnly, true, false, "framebuffer"},
      {CQXRenderTarget::DepthStencilOnly, false, true, "framebuffer"},
      {CQXRenderTarget::ColorDepthStencil, true, true, "framebuffer"},
  };
  for (const Case& c : cases) {
    // Adds the type to each failure message, since all cases share the same checks.
    SCOPED_TRACE(c.type);
    std::unique_ptr<CQXOffscreenRenderTarget> target = CQXOffscreenRenderTarget::Create(c.type, 512, 256);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetType(), c.type);
    EXPECT_EQ(target->GetViewport(), CQXViewport(0, 0, 512, 256));
    EXPECT_EQ(target->GetClearFlags(), 3u);
    EXPECT_EQ(target->GetClearColor(), CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(&target->GetRuntimeTypeInfo(), &CQXOffscreenRenderTarget::GetClassTypeInfo());

    const std::shared_ptr<CQXAssetFramebuffer>& framebuffer = target->GetFramebuffer();
    ASSERT_NE(framebuffer, nullptr);
    int32_t width = 0;
    int32_t height = 0;
    framebuffer->GetSize(width, height);
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 256);
    EXPECT_EQ(framebuffer->HasAttachment(CQXAssetFramebuffer::kColorAttachment), c.color);
    EXPECT_EQ(framebuffer->HasAttachment(CQXAssetFramebuffer::kDepthAttachment), c.depth);
    // Colour attachments are 8-bit RGBA (format 0), depth ones format 3, both of the target's size.
    for (int index : {CQXAssetFramebuffer::kColorAttachment, CQXAssetFramebuffer::kDepthAttachment}) {
      std::shared_ptr<CQXAssetTextureBase> attachment = framebuffer->GetAttachment(index);
      // A missing attachment is skipped here because the HasAttachment checks above have already
      // compared its absence with the table.
      if (!attachment) continue;
      EXPECT_EQ(attachment->GetWidth(), 512);
      EXPECT_EQ(attachment->GetHeight(), 256);
      EXPECT_EQ(Label(attachment->GetGPUObject()), index == 0 ? "texture0" : "texture3");
    }
    EXPECT_EQ(Label(target->GetFramebufferGPUObject()), c.framebuffer);
    EXPECT_TRUE(IsManaged(*manager, framebuffer));
  }
}

TEST_F(RenderTarget, OffscreenTargetTakesItsFramebufferOutOfTheManagerAndScreenTargetDoesNot) {
  std::unique_ptr<CQXOffscreenRenderTarget> offscreen = CQXOffscreenRenderTarget::Create(4, 64, 32);
  std::unique_ptr<CQXScreenRenderTarget> screen = CQXScreenRenderTarget::Create(CQXViewport(0, 0, 1280, 720));
  // Copies of the shared pointers keep both framebuffers alive after their targets are gone, so
  // they can still be looked up and asked for their IDs.
  std::shared_ptr<CQXAssetFramebuffer> offscreenBuffer = offscreen->GetFramebuffer();
  std::shared_ptr<CQXAssetFramebuffer> screenBuffer = screen->GetFramebuffer();
  // Without these checks, the later one that the offscreen framebuffer is gone would also pass if
  // it had never been registered.
  ASSERT_TRUE(IsManaged(*manager, offscreenBuffer));
  ASSERT_TRUE(IsManaged(*manager, screenBuffer));

  offscreen.reset();
  EXPECT_FALSE(IsManaged(*manager, offscreenBuffer));
  // Leaving the manager also takes the ID away, although the object itself lives on through the
  // copy held here.
  EXPECT_EQ(offscreenBuffer->GetID(), CQXAsset::InvalidID);

  screen.reset();
  EXPECT_TRUE(IsManaged(*manager, screenBuffer)) << "a screen target only lets go of its framebuffer";
}

TEST_F(RenderTarget, ScreenTargetStandsForTheDefaultFramebufferOfTheViewportsSize) {
  // The viewport has an offset, so the checks also show that its origin is kept along with its
  // size.
  std::unique_ptr<CQXScreenRenderTarget> target = CQXScreenRenderTarget::Create(CQXViewport(10, 20, 1280, 720));
  EXPECT_EQ(target->GetType(), CQXRenderTarget::Screen);
  EXPECT_EQ(target->GetViewport(), CQXViewport(10, 20, 1280, 720));
  EXPECT_EQ(&target->GetRuntimeTypeInfo(), &CQXScreenRenderTarget::GetClassTypeInfo());
  const std::shared_ptr<CQXAssetFramebuffer>& framebuffer = target->GetFramebuffer();
  ASSERT_NE(framebuffer, nullptr);
  EXPECT_FALSE(framebuffer->HasAttachment(0));
  EXPECT_FALSE(framebuffer->HasAttachment(1));
  EXPECT_EQ(Label(target->GetFramebufferGPUObject()), "screen");

  // A size unlike the viewport's shows which of the two changes: the call is forwarded to the
  // framebuffer only, and the one fetched before the call reports the new size.
  target->SetFramebufferSize(1920, 1080);
  int32_t width = 0;
  int32_t height = 0;
  framebuffer->GetSize(width, height);
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(height, 1080);
  EXPECT_EQ(target->GetViewport(), CQXViewport(10, 20, 1280, 720)) << "the viewport is the caller's to change";
}

TEST_F(RenderTarget, WithoutAnAssetManagerTheFramebufferIsUnregisteredButUsable) {
  // Cleared before either target is made, so creation, use and destruction all run without
  // services. TearDown clears the pointer once more, which changes nothing.
  IQXAssetServices::SetInstance(nullptr);
  std::unique_ptr<CQXOffscreenRenderTarget> offscreen = CQXOffscreenRenderTarget::Create(2, 16, 16);
  std::unique_ptr<CQXScreenRenderTarget> screen = CQXScreenRenderTarget::Create(CQXViewport(0, 0, 16, 16));
  EXPECT_EQ(offscreen->GetFramebuffer()->GetID(), CQXAsset::InvalidID);
  EXPECT_EQ(Label(offscreen->GetFramebufferGPUObject()), "framebuffer");
  EXPECT_EQ(Label(screen->GetFramebufferGPUObject()), "screen");
  // Destroyed explicitly while there are still no services: the offscreen target, which otherwise
  // takes its framebuffer out of the manager, must cope with having none. No check follows;
  // getting through the destructors is the test.
  offscreen.reset();
  screen.reset();
}

}  // namespace
