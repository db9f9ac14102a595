#include "props/UriSourcePropType.h"
