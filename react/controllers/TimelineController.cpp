#include "controllers/TimelineController.h"
