#include "App.h"

bool App::UserInit() { return true; }

bool App::UserStart() { return true; }

CQXApp* CreateApp() { return new App(); }
