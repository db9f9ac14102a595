#include "controllers/ButtonController.h"
