#include "uimanager/TimelineManagerModule.h"
