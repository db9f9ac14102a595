#include "view/web/QxPlatformView.h"
