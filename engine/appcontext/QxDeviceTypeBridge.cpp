/*
 * Sorts the device into a kind by its screen diagonal and caches the first kind that fits.
 */
#include <limits>

#include "appcontext/QxAppContext.h"
#include "appcontext/QxDeviceBridges.h"
#include "gpu/QxScreen.h"

// Slots 2, 3 and 4 match Handset, Tablet and TV; the zeros in the other slots are never compared.
CQXDeviceTypeBridge::CQXDeviceTypeBridge() : m_thresholds{0.0f, 0.0f, 6.8f, 13.0f, 110.0f, 0.0f} {}

CQXDeviceTypeBridge::CQXDeviceTypeBridge(DeviceType known) : CQXDeviceTypeBridge() { m_type = known; }

CQXDeviceTypeBridge::~CQXDeviceTypeBridge() = default;

CQXDeviceTypeBridge::DeviceType CQXDeviceTypeBridge::GetDeviceType(bool* decided) {
  if (decided != nullptr) *decided = false;
  if (m_type != Unknown) return m_type;
  // While no screen is set, each call also logs the context's warning.
  const CQXScreen* screen = CQXAppContext::GetInstance()->GetScreen();
  if (screen == nullptr) return Unknown;
  const float diagonal = screen->GetDiagonalInches();
  // The epsilon makes each threshold inclusive. Added in double: in float it would vanish into the
  // rounding of any threshold of 2 inches or more.
  const double epsilon = std::numeric_limits<float>::epsilon();
  DeviceType type = Unknown;
  // Goes from the smallest limit up, so the first match is the tightest: by default 10.1 inches
  // fails 6.8 but passes 13.0, giving Tablet.
  for (const DeviceType candidate : {Handset, Tablet, TV}) {
    if (static_cast<double>(diagonal) < static_cast<double>(m_thresholds[candidate]) + epsilon) {
      type = candidate;
      break;
    }
  }
  if (type == Unknown) return Unknown;
  m_type = type;
  if (decided != nullptr) *decided = true;
  return type;
}

void CQXDeviceTypeBridge::SetDeviceTypeThreshold(DeviceType type, float inches) {
  // The check also keeps other values from indexing outside the vector.
  if (type == Handset || type == Tablet || type == TV) m_thresholds[type] = inches;
}
