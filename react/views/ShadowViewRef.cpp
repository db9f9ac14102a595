#include "views/ShadowViewRef.h"
