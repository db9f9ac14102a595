#include <gtest/gtest.h>

#include "automation/QxWebDriver.h"
