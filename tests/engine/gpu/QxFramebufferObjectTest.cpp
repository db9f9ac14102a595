/*
 * Tests CQXGLFramebufferObject on a real GL context: a FramebufferAsset lists the attachments,
 * Load puts them on the GL framebuffer, and the tests ask GL itself what is attached, bound and
 * drawn. Slot 0 of the asset is the colour and slot 1 the depth, where a null texture asks for a
 * renderbuffer and a detached slot for no depth at all. The tests call GenerateHandle before Load.
 * The default framebuffer name in CQXGLBindingCache is static and outlives a test, so it has to be
 * put back. Helpers that bind without telling the cache restore the earlier binding, which keeps
 * the cache and GL in step.
 */
#include "gpu/QxFramebufferObject.h"

#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QxGLCallRecorder.h"
#include "QxLogCapture.h"
#include "QxTextureTestSupport.h"
#include "gpu/QxGLBindingCache.h"
#include "gpu/QxMaterialFactory.h"
#include "gpu/QxRenderState.h"
#include "gpu/QxTextureObject.h"

namespace {

using qxtest::FramebufferAsset;
using qxtest::GLCall;
using qxtest::GLCallRecorder;
using qxtest::Named;
using qxtest::TextureAsset;

using Pixel = std::array<uint8_t, 4>;

// Side in pixels of the render textures and framebuffer assets. A split down the middle gives
// columns 0 to 15 to the left half and 16 to 31 to the right, so the sampled columns 4 and 28 lie
// well inside their halves.
constexpr int32_t kSize = 32;

// Asks GL and not the binding cache, so a cache that has lost track of GL shows up as a mismatch.
// If the query writes nothing the result is -1, which equals no framebuffer name.
GLint BoundFramebuffer() {
  GLint name = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
  return name;
}

// What a framebuffer has at an attachment point: the object's type and name. The binding is kept.
struct Attached {
  GLint type = GL_NONE;
  GLint name = 0;
};

// Binds with plain GL calls, so the cache never hears of the detour. The earlier binding must
// therefore be put back before returning, or the cache would go on believing in a binding that GL
// no longer has.
Attached AttachedTo(GLuint framebuffer, GLenum attachment) {
  const GLint previous = BoundFramebuffer();
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  Attached attached;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                        &attached.type);
  // On an OpenGL ES 2.0 context it is an error to ask an empty attachment point for its object
  // name, and that error would surface in a later glGetError check. The name stays 0 for an empty
  // point.
  if (attached.type != GL_NONE)
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &attached.name);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  return attached;
}

// Reads from whichever framebuffer is bound, so the target must still be bound. Row 0 is the
// bottom one, as usual in GL.
Pixel ReadPixel(int32_t x, int32_t y) {
  Pixel pixel{};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  return pixel;
}

class GLFramebuffer : public qxtest::TextureGLTest {
 protected:
  // The default framebuffer name is static, so a test that stopped halfway could otherwise pass
  // its own name on to the next. The textures are let go before the base class takes down what it
  // set up.
  void TearDown() override {
    CQXGLBindingCache::SetDefaultFramebuffer(0);
    m_textures.clear();
    TextureGLTest::TearDown();
  }

  // A texture rendered into, with its storage made by a load.
  std::shared_ptr<CQXGLTextureObject> RenderTexture(int32_t colorSpace, const CQXCapabilityRecord& device) {
    // The order counts: the format is set, then the name is made, then the load gives that name
    // its storage. The fixture keeps a reference as well, so a texture stays alive for the whole
    // test even when its asset is gone.
    auto texture = std::make_shared<CQXGLTextureObject>(device);
    bool changed = false;
    EXPECT_TRUE(texture->SetFormat(kSize, kSize, colorSpace, changed));
    texture->GenerateHandle();
    texture->Load(std::make_shared<TextureAsset>(IQXTextureData::kFramebufferTexture, colorSpace, kSize, kSize));
    m_textures.push_back(texture);
    return texture;
  }

  // Returns an object that has a GL name but no attachments yet; its state is Generated until a
  // load succeeds.
  std::shared_ptr<CQXGLFramebufferObject> Framebuffer(const CQXCapabilityRecord& device) {
    auto framebuffer = std::make_shared<CQXGLFramebufferObject>(device, false);
    framebuffer->GenerateHandle();
    return framebuffer;
  }

  // Slot 1 is never attached here, which means no depth. That differs from Attach(1, nullptr),
  // which asks for a depth renderbuffer.
  std::shared_ptr<FramebufferAsset> ColorOnly() {
    auto asset = std::make_shared<FramebufferAsset>(kSize, kSize);
    asset->Attach(0, RenderTexture(0, *m_capabilities->GetDeviceCapabilities()));
    return asset;
  }

  void ExpectDepthTestedOffscreen(bool savePng);

  std::vector<std::shared_ptr<CQXGLTextureObject>> m_textures;
};

// Framebuffers with a depth attachment of each kind are complete and test depth: a near red quad
// over the left half, then a far green one over everything, leave the red half. Run on the
// context as created and on an OpenGL ES 2.0 context, which has no combined depth-stencil
// attachment point.
void GLFramebuffer::ExpectDepthTestedOffscreen(bool savePng) {
  // The two flags describe the device, and depthType is the kind of object GL should then report
  // at the depth attachment point.
  struct Case {
    const char* name;
    bool depthTextures;
    bool packedDepthStencil;
    GLint depthType;
  };
  const Case cases[] = {
      {"depth-stencil texture", true, true, GL_TEXTURE},
      {"depth-stencil renderbuffer", false, true, GL_RENDERBUFFER},
      {"depth renderbuffer", false, false, GL_RENDERBUFFER},
  };
  // A failed ASSERT leaves only this helper, not the test that called it. Nothing follows the call
  // in either test, so no later step runs on a broken setup.
  qxtest::QuadPainter painter;
  ASSERT_TRUE(painter.IsReady());
  for (const Case& c : cases) {
    const CQXCapabilityRecord device = Device(c.depthTextures, c.packedDepthStencil);
    auto asset = std::make_shared<FramebufferAsset>(kSize, kSize);
    std::shared_ptr<CQXGLTextureObject> color = RenderTexture(0, device);
    asset->Attach(0, color);
    // With depth textures the depth goes into a texture of the asset. Without them the null slot
    // makes the framebuffer object create a renderbuffer itself.
    asset->Attach(1, c.depthTextures ? RenderTexture(3, device) : nullptr);
    std::shared_ptr<CQXGLFramebufferObject> framebuffer = Framebuffer(device);
    ASSERT_NE(framebuffer->GetHandle(), 0u);
    framebuffer->Load(asset);
    ASSERT_EQ(framebuffer->GetState(), IQXGPUObject::Loaded) << c.name;
    EXPECT_EQ(BoundFramebuffer(), static_cast<GLint>(framebuffer->GetHandle())) << c.name << ": it stays bound";
    EXPECT_EQ(AttachedTo(framebuffer->GetHandle(), GL_COLOR_ATTACHMENT0).name, static_cast<GLint>(color->GetHandle()));
    EXPECT_EQ(AttachedTo(framebuffer->GetHandle(), GL_DEPTH_ATTACHMENT).type, c.depthType) << c.name;
    // A packed format has to appear at the stencil point too, with the same type as at the depth
    // point. A plain depth renderbuffer leaves the stencil point empty.
    EXPECT_EQ(AttachedTo(framebuffer->GetHandle(), GL_STENCIL_ATTACHMENT).type,
              c.packedDepthStencil ? c.depthType : GL_NONE)
        << c.name;

    glViewport(0, 0, kSize, kSize);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClearDepthf(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // The near quad is drawn first. On the left the later green quad then meets a smaller stored
    // depth and fails GL_LESS, while on the right it meets the cleared 1.0 and passes. Without a
    // working depth buffer green would cover both halves.
    painter.DrawColor({1.0f, 0.0f, 0.0f, 1.0f}, -0.5f, -1.0f, 0.0f);
    painter.DrawColor({0.0f, 1.0f, 0.0f, 1.0f}, 0.5f);
    // Depth testing is switched off again so that it affects neither the picture drawn below nor
    // the next case.
    glDisable(GL_DEPTH_TEST);
    EXPECT_EQ(ReadPixel(4, 16), (Pixel{255, 0, 0, 255})) << c.name;
    EXPECT_EQ(ReadPixel(28, 16), (Pixel{0, 255, 0, 255})) << c.name;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.name;

    // One case alone has depthTextures set, so the picture is written at most once per run. The
    // OpenGL ES 2.0 test passes false and leaves the file as it is.
    if (savePng && c.depthTextures) {
      // For a person to look at: the offscreen colour texture drawn on the screen.
      m_cache->BindDefaultFramebuffer();
      // The viewport is still 32 by 32 from the offscreen pass and would confine the picture to a
      // corner of the screen.
      glViewport(0, 0, m_gl->Width(), m_gl->Height());
      painter.DrawTexture(color->GetHandle());
      const std::filesystem::path png = qxtest::PicturePath("qx_offscreen_depth.png");
      EXPECT_TRUE(m_gl->SavePng(png));
      std::printf("offscreen frame written to %s\n", png.c_str());
    }
  }
}

TEST_F(GLFramebuffer, OffscreenTargetWithDepthStencilIsCompleteAndTestsDepth) { ExpectDepthTestedOffscreen(true); }

// Its own CTest entry sets MESA_GLES_VERSION_OVERRIDE=2.0.
class GLES2OverrideFramebuffer : public GLFramebuffer {
 protected:
  // The skip returns before the base SetUp, yet GoogleTest still calls TearDown. The null check
  // comes first because a std::string cannot be made from a null pointer.
  void SetUp() override {
    const char* override = std::getenv("MESA_GLES_VERSION_OVERRIDE");
    if (override == nullptr || std::string(override) != "2.0")
      GTEST_SKIP() << "needs MESA_GLES_VERSION_OVERRIDE=2.0 (its own CTest entry sets it)";
    GLFramebuffer::SetUp();
  }
};

TEST_F(GLES2OverrideFramebuffer, OffscreenTargetWithDepthStencilIsCompleteAndTestsDepth) {
  ExpectDepthTestedOffscreen(false);
}

// Follows one depth renderbuffer through its life: made once and kept on reload, deleted when the
// depth slot is detached, deleted again along with the framebuffer by FreeHandle, and merely
// forgotten by InvalidateHandle.
TEST_F(GLFramebuffer, DepthRenderbufferIsReusedAndGoesWithTheDepthAttachment) {
  const CQXCapabilityRecord device = Device(false, true);
  auto asset = std::make_shared<FramebufferAsset>(kSize, kSize);
  asset->Attach(0, RenderTexture(0, device));
  asset->Attach(1, nullptr);
  std::shared_ptr<CQXGLFramebufferObject> framebuffer = Framebuffer(device);
  {
    GLCallRecorder recorder;
    framebuffer->Load(asset);
    framebuffer->Load(asset);
    EXPECT_EQ(Named(recorder.Calls(), "glGenRenderbuffers").size(), 1u) << "a reload keeps its renderbuffer";
  }
  const GLuint renderbuffer = framebuffer->GetDepthRenderbuffer();
  ASSERT_NE(renderbuffer, 0u);
  EXPECT_TRUE(glIsRenderbuffer(renderbuffer));
  EXPECT_EQ(framebuffer->GetState(), IQXGPUObject::Loaded);

  // Another framebuffer with a depth renderbuffer of its own is bound when the depth attachment
  // goes: only this framebuffer loses its depth.
  GLuint other = 0;
  GLuint otherDepth = 0;
  glGenFramebuffers(1, &other);
  glGenRenderbuffers(1, &otherDepth);
  // Bound through the cache, so that the cache knows the next load has to switch framebuffers.
  // Were the load to detach from whatever is bound, otherDepth would be lost, which the check on
  // other further down would catch.
  m_cache->BindFramebuffer(GL_FRAMEBUFFER, other);
  glBindRenderbuffer(GL_RENDERBUFFER, otherDepth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kSize, kSize);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, otherDepth);

  // Taking the slot away is not the same as leaving it null: a null slot would keep the
  // renderbuffer.
  asset->Detach(1);
  framebuffer->Load(asset);
  EXPECT_EQ(framebuffer->GetDepthRenderbuffer(), 0u);
  EXPECT_FALSE(glIsRenderbuffer(renderbuffer));
  EXPECT_EQ(AttachedTo(framebuffer->GetHandle(), GL_DEPTH_ATTACHMENT).type, GL_NONE);
  EXPECT_EQ(AttachedTo(framebuffer->GetHandle(), GL_STENCIL_ATTACHMENT).type, GL_NONE);
  EXPECT_EQ(AttachedTo(other, GL_DEPTH_ATTACHMENT).name, static_cast<GLint>(otherDepth));
  EXPECT_EQ(framebuffer->GetState(), IQXGPUObject::Loaded);

  // Freeing the framebuffer deletes its renderbuffer too; invalidating only forgets both.
  asset->Attach(1, nullptr);
  framebuffer->Load(asset);
  const GLuint second = framebuffer->GetDepthRenderbuffer();
  const GLuint name = framebuffer->GetHandle();
  framebuffer->FreeHandle();
  EXPECT_FALSE(glIsRenderbuffer(second));
  EXPECT_FALSE(glIsFramebuffer(name));
  EXPECT_EQ(framebuffer->GetState(), IQXGPUObject::Invalid);

  // FreeHandle gave the name up, so a new one is needed before the asset can be loaded again.
  framebuffer->GenerateHandle();
  framebuffer->Load(asset);
  const GLuint kept = framebuffer->GetDepthRenderbuffer();
  const GLuint keptName = framebuffer->GetHandle();
  framebuffer->InvalidateHandle();
  EXPECT_TRUE(glIsRenderbuffer(kept));
  EXPECT_TRUE(glIsFramebuffer(keptName));
  // With no name of its own left, the object reports the default framebuffer's name.
  EXPECT_EQ(framebuffer->GetHandle(), CQXGLBindingCache::GetDefaultFramebuffer());
  EXPECT_EQ(framebuffer->GetDepthRenderbuffer(), 0u);

  // The invalidated object has forgotten these names and will not delete them, so the test must.
  // The framebuffers go through the cache, which may still hold one of them as bound.
  m_cache->DeleteFramebuffer(keptName);
  m_cache->DeleteFramebuffer(other);
  glDeleteRenderbuffers(1, &kept);
  glDeleteRenderbuffers(1, &otherDepth);
}

// A wrapper owns no GL name: generating, loading and freeing it must neither create, change nor
// delete a framebuffer. One made by CreateFramebuffer owns its name and passes through the usual
// states.
TEST_F(GLFramebuffer, DefaultFramebufferWrapperMakesNoNameAndIgnoresLoads) {
  CQXGLMaterialFactory factory;
  auto wrapper = std::dynamic_pointer_cast<CQXGLFramebufferObject>(factory.CreateDefaultFramebuffer());
  ASSERT_NE(wrapper, nullptr);
  EXPECT_TRUE(wrapper->WrapsDefaultFramebuffer());
  EXPECT_EQ(wrapper->GetTarget(), static_cast<uint32_t>(GL_FRAMEBUFFER));
  {
    GLCallRecorder recorder;
    wrapper->GenerateHandle();
    wrapper->Load(ColorOnly());
    wrapper->FreeHandle();
    const std::vector<GLCall>& calls = recorder.Calls();
    for (const char* name : {"glGenFramebuffers", "glFramebufferTexture2D", "glDeleteFramebuffers"})
      EXPECT_TRUE(Named(calls, name).empty()) << name;
  }
  EXPECT_EQ(wrapper->GetHandle(), 0u);

  auto own = std::dynamic_pointer_cast<CQXGLFramebufferObject>(factory.CreateFramebuffer());
  ASSERT_NE(own, nullptr);
  EXPECT_FALSE(own->WrapsDefaultFramebuffer());
  own->GenerateHandle();
  EXPECT_NE(own->GetHandle(), 0u);
  EXPECT_EQ(own->GetState(), IQXGPUObject::Generated);

  // When the screen is drawn through a framebuffer name of its own, the wrapper stands for that
  // name and binding 0 binds it.
  own->Load(ColorOnly());
  CQXGLBindingCache::SetDefaultFramebuffer(own->GetHandle());
  auto screen = std::dynamic_pointer_cast<CQXGLFramebufferObject>(factory.CreateDefaultFramebuffer());
  screen->GenerateHandle();
  EXPECT_EQ(screen->GetHandle(), own->GetHandle());
  // GL is first put on 0 directly, so finding own's name bound afterwards shows that the cache
  // call put it there.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  m_cache->BindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_EQ(BoundFramebuffer(), static_cast<GLint>(own->GetHandle()));
  const GLuint ownName = own->GetHandle();
  // The static default goes back to 0 before own is freed, or it would keep a deleted name. Reset
  // follows because the direct bind above it was not reported to the cache.
  CQXGLBindingCache::SetDefaultFramebuffer(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  m_cache->Reset();
  own->FreeHandle();
  EXPECT_FALSE(glIsFramebuffer(ownName));
}

// An incomplete framebuffer is logged but does not change the state: Generated stays Generated
// and, after a good load, Loaded stays Loaded.
TEST_F(GLFramebuffer, IncompleteFramebufferLogsItsStatusInHexAndKeepsItsState) {
  const CQXCapabilityRecord& device = *m_capabilities->GetDeviceCapabilities();
  // With neither SetFormat nor Load the texture gets a name but no storage, which leaves
  // attachment 0 incomplete.
  auto storageless = std::make_shared<CQXGLTextureObject>(device);
  storageless->GenerateHandle();
  storageless->Bind();  // a texture object, with no image
  auto incomplete = std::make_shared<FramebufferAsset>(kSize, kSize);
  incomplete->Attach(0, storageless);

  std::shared_ptr<CQXGLFramebufferObject> framebuffer = Framebuffer(device);
  qxtest::LogCapture log;
  framebuffer->Load(incomplete);
  EXPECT_EQ(framebuffer->GetState(), IQXGPUObject::Generated);
  framebuffer->Load(ColorOnly());
  EXPECT_EQ(framebuffer->GetState(), IQXGPUObject::Loaded);
  framebuffer->Load(incomplete);
  EXPECT_EQ(framebuffer->GetState(), IQXGPUObject::Loaded);
  const std::vector<qxtest::CapturedLine> lines = log.Lines();
  // Two incomplete loads give two lines; the good load between them adds none.
  ASSERT_EQ(lines.size(), 2u) << (lines.empty() ? "" : lines[0].message);
  EXPECT_EQ(lines[0].message, "Framebuffer is not complete, status is 0x8cd6");
  EXPECT_EQ(lines[0].tag, "CQXGLFramebufferObject");
  EXPECT_EQ(lines[0].severity, CQXLogSeverity::Error);

  // A load without a framebuffer asset follows the failed-load rule.
  framebuffer->Load(std::make_shared<TextureAsset>(IQXTextureData::kFramebufferTexture, 0, 1, 1));
  // The object was loaded once before, so the failure makes it Stale and not Generated.
  EXPECT_EQ(framebuffer->GetState(), IQXGPUObject::Stale);
  storageless->FreeHandle();
}

// Bind passes on to the render state which writes make sense for the attachments: depth writes go
// off once a load has shown that there is no depth. Freeing the bound framebuffer must then leave
// GL and the cache on the screen.
TEST_F(GLFramebuffer, BindSetsTheWritesAndDeletingTheBoundOneRebindsTheScreen) {
  std::unique_ptr<CQXRenderState> renderState = CQXRenderState::Create(kSize, kSize);
  m_cache->SetRenderState(renderState.get());
  std::shared_ptr<CQXGLFramebufferObject> framebuffer = Framebuffer(*m_capabilities->GetDeviceCapabilities());
  framebuffer->Bind();
  EXPECT_TRUE(renderState->ColorWrite().Get());
  EXPECT_TRUE(renderState->DepthWrite().Get()) << "both attachments are assumed until a load";
  framebuffer->Load(ColorOnly());
  EXPECT_TRUE(renderState->ColorWrite().Get());
  EXPECT_FALSE(renderState->DepthWrite().Get());

  const GLuint name = framebuffer->GetHandle();
  // The calls expected below hold only if this framebuffer is bound when it is freed.
  ASSERT_EQ(BoundFramebuffer(), static_cast<GLint>(name));
  {
    GLCallRecorder recorder;
    framebuffer->FreeHandle();
    const std::vector<GLCall> calls = recorder.Calls();
    // The screen is bound first and the name deleted second, with no other recorded call.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], GLCall::Of("glBindFramebuffer", GL_FRAMEBUFFER, 0));
    EXPECT_EQ(calls[1].name, "glDeleteFramebuffers");
  }
  EXPECT_EQ(BoundFramebuffer(), 0);
  EXPECT_FALSE(glIsFramebuffer(name));
  EXPECT_EQ(m_cache->GetBoundFramebuffer(), 0u);
  // The cache was given a bare pointer to a local, so it is cleared before renderState goes out of
  // scope.
  m_cache->SetRenderState(nullptr);
}

// Detaching acts on the bound framebuffer; an unload must empty its own, not the one bound.
TEST_F(GLFramebuffer, UnloadDetachesItsOwnAttachments) {
  std::shared_ptr<CQXGLFramebufferObject> framebuffer = Framebuffer(*m_capabilities->GetDeviceCapabilities());
  framebuffer->Load(ColorOnly());
  std::shared_ptr<CQXGLFramebufferObject> other = Framebuffer(*m_capabilities->GetDeviceCapabilities());
  std::shared_ptr<FramebufferAsset> otherAsset = ColorOnly();
  // Loading leaves a framebuffer bound, so other is now the bound one and would suffer if Unload
  // forgot to bind its own.
  other->Load(otherAsset);
  ASSERT_EQ(BoundFramebuffer(), static_cast<GLint>(other->GetHandle()));

  framebuffer->Unload();
  // Unload keeps the name and takes off the attachments, so the state falls back to Generated and
  // not to Invalid.
  EXPECT_EQ(framebuffer->GetState(), IQXGPUObject::Generated);
  EXPECT_EQ(AttachedTo(framebuffer->GetHandle(), GL_COLOR_ATTACHMENT0).type, GL_NONE);
  EXPECT_EQ(AttachedTo(other->GetHandle(), GL_COLOR_ATTACHMENT0).name,
            static_cast<GLint>(std::static_pointer_cast<CQXGLTextureObject>(otherAsset->attachments[0])->GetHandle()));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  framebuffer->FreeHandle();
  other->FreeHandle();
}

}  // namespace
