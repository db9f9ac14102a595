#pragma once
// The application's folders. The application keeps them and records them in the application
// context, where the services below it read them (the network's persistent cache lives in the
// cache folder).
//
// Threads: the main thread only.

#include "foundation/string/QxString.h"

class CQXAppPaths {
 public:
  void SetAssetsPath(const CQXString& path) { m_assetsPath = path; }
  const CQXString& GetAssetsPath() const { return m_assetsPath; }
  void SetCachePath(const CQXString& path) { m_cachePath = path; }
  // The data path while no cache path is set.
  const CQXString& GetCachePath() const { return m_cachePath.IsEmpty() ? m_dataPath : m_cachePath; }
  void SetDataPath(const CQXString& path) { m_dataPath = path; }
  const CQXString& GetDataPath() const { return m_dataPath; }
  void SetExternalPath(const CQXString& path) { m_externalPath = path; }
  const CQXString& GetExternalPath() const { return m_externalPath; }

 private:
  CQXString m_assetsPath;
  CQXString m_cachePath;
  CQXString m_dataPath;
  CQXString m_externalPath;
};
