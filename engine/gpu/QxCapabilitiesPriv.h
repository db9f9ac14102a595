#pragma once
// The back ends of CQXCapabilities: the base keeps the two records and the report, the GL ES 2
// back end measures the device, the null back end only sets what the null renderer reads.

#include "gpu/QxCapabilities.h"

class CQXCapabilitiesPriv {
 public:
  virtual ~CQXCapabilitiesPriv() = default;
  // Fills the records, but may leave a test owed; the base leaves them as they are.
  virtual void Probe() {}
  // Runs the test Probe left owed, if any.
  virtual void RunOwedTests() {}
  virtual CQXCapabilityRecord* GetDeviceCapabilities() { return &m_device; }
  virtual CQXCapabilityRecord* GetAPICapabilities() { return &m_api; }
  // Probes again, appends a report of both records to the report text and returns all of it.
  virtual CQXString GetReport();
  virtual bool LogCapsReport(const CQXString& path);

 protected:
  CQXCapabilityRecord m_device;
  CQXCapabilityRecord m_api;
  CQXString m_report;
};

class CQXCapabilitiesGL2ESPriv : public CQXCapabilitiesPriv {
 public:
  // Reads the wrangler record and the context; leaves no GL error pending. A device with NPOT
  // textures owes the NPOT mipmap test, and both NPOT mipmap flags stay 1 until it runs.
  void Probe() override;
  // The NPOT mipmap test: restores the framebuffer, viewport and array-buffer bindings it changes
  // and leaves no GL error pending.
  void RunOwedTests() override;

 private:
  bool m_npotMipmapTestOwed = false;
};

class CQXCapabilitiesNullPriv : public CQXCapabilitiesPriv {
 public:
  // The null renderer has eight texture slots, like the API minimum.
  void Probe() override;
};
