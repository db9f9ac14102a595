#include "views/ShadowComposition.h"
