#pragma once
// A shader program as the renderer links it: its shader objects in order and the locations of its
// vertex attributes. Every change requests a new build on the draw thread.
//
// A program may leave its first build to its first draw (the built-in programs do: most screens
// draw with a few of them, and a build costs the driver a compile and a link that start-up would
// wait for). Until then no build is queued, and the material that draws with it first builds it.
//
// Threads: as hardware assets (QxAssetHardware.h); BuildIfDeferred on the draw thread.

#include <vector>

#include "asset/gpu/QxAssetHardware.h"

class CQXAssetShaderObject;

class CQXAssetShaderProgram : public CQXAssetHardware, public IQXShaderProgramData {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAssetShaderProgram, QX_RTTI_INSTANTIABLE, CQXAssetHardware)

 public:
  CQXAssetShaderProgram();
  CQXAssetShaderProgram(const CQXString& path, int resolve);
  ~CQXAssetShaderProgram() override;

  // Appends the shader (an empty pointer is refused with an error).
  void AddShader(const std::shared_ptr<CQXAssetShaderObject>& shader);
  // Removes every entry holding that shader.
  void RemoveShader(const std::shared_ptr<CQXAssetShaderObject>& shader);
  // Nothing when an entry of that name already has that location; otherwise the entry of that
  // name, if any, goes and {location, name} is appended.
  void SetAttribute(const CQXString& name, int32_t location);
  void RemoveAttribute(const CQXString& name);

  const std::vector<std::shared_ptr<CQXAssetShaderObject>>& GetShaders() const;
  const std::vector<Attribute>& GetAttributes() const override;

  // 128 + 8 per reserved shader entry + 8 per reserved attribute entry.
  void UpdateApproximateSize();

  // Leaves the first build to BuildIfDeferred instead of queuing it; call it before the program
  // gets its GPU object (CQXAssetHardware::EnsureGPUObject).
  void DeferBuildToFirstUse();
  // Builds the program now, with the GL context current, when its first build is still deferred;
  // otherwise does nothing.
  void BuildIfDeferred();
  // Queues nothing while the first build is deferred (and answers false).
  bool RequestGPULoad() override;

  // IQXHardwareAsset
  const IQXShaderProgramData* AsShaderProgramData() const override { return this; }
  // IQXShaderProgramData
  std::vector<Shader> GetShaderSources() const override;

 protected:
  std::shared_ptr<IQXGPUObject> CreateGPUObject() override;

 private:
  // Updates the size estimate and requests a build.
  void Changed();

  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
