#include "view/web/QxWebView.h"
