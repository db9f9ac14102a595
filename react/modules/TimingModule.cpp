#include "modules/TimingModule.h"
