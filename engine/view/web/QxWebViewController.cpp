#include "view/web/QxWebViewController.h"
