#include "controllers/SliderController.h"
