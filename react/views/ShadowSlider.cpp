#include "views/ShadowSlider.h"
