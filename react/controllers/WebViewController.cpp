#include "controllers/WebViewController.h"
