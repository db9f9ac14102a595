#include "views/ShadowButtonRef.h"
