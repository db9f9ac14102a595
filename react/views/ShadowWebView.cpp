#include "views/ShadowWebView.h"
