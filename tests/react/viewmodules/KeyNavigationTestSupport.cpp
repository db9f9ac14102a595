/*
 * Makes the probe's record method callable from the bundle's JavaScript.
 */
#include "KeyNavigationTestSupport.h"

namespace qxtest {

QX_REACT_METHOD(KeyNavigationProbe, record);

}  // namespace qxtest
