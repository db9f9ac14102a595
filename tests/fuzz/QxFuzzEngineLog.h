#pragma once
// For the targets of engine code: installs, once, a log policy that formats every line and
// writes none.
void QxFuzzInstallEngineLog();
