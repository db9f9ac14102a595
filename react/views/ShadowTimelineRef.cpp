#include "views/ShadowTimelineRef.h"
