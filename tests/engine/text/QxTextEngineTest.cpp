#include "text/QxTextEngine.h"

#include <gtest/gtest.h>
