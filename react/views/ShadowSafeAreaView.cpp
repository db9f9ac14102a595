#include "views/ShadowSafeAreaView.h"
