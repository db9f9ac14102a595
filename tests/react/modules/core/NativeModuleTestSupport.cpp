/*
 * Enters the probe module's members into its method table by macro, one line per member. Position
 * decides the id, so a new method belongs at the end unless tests that call by id change too.
 */
#include "NativeModuleTestSupport.h"

namespace qxtest {

// The probe module's methods, in the order of their ids.
QX_REACT_METHOD(ProbeModule, tagged);
QX_REACT_METHOD(ProbeModule, narrow);
QX_REACT_METHOD(ProbeModule, width);
QX_REACT_METHOD(ProbeModule, offset);
QX_REACT_METHOD(ProbeModule, scale);
QX_REACT_METHOD(ProbeModule, flag);
QX_REACT_METHOD(ProbeModule, delay);
QX_REACT_METHOD(ProbeModule, label);
QX_REACT_METHOD(ProbeModule, optionals);
QX_REACT_METHOD(ProbeModule, keyed);
QX_REACT_METHOD(ProbeModule, raw);
QX_REACT_METHOD(ProbeModule, rawWithCallbacks);
QX_REACT_METHOD(ProbeModule, answer);
QX_REACT_METHOD(ProbeModule, answerTwice);
QX_REACT_METHOD(ProbeModule, ping);
QX_REACT_METHOD(ProbeModule, fail);
// The one member registered through the sync macro, and the one that returns a value instead of
// void.
QX_REACT_SYNC_METHOD(ProbeModule, twice);

}  // namespace qxtest
