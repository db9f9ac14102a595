#pragma once
// The React application's default HTTPS and HTTP settings: where the root-certificate bundle lies
// and the network configuration the HTTP service is set up with. The application's initialisation
// hands the first to the SSL root-certificate provider and the second, with its own response-cache
// size, to the HTTP service.
//
// Threads: the main thread, during application initialisation.

#include "foundation/string/QxString.h"
#include "network/http/QxNetworkConfiguration.h"

namespace qx::react {

// The current application's asset path followed directly by "cacert.pem" (the path ends with "/");
// empty, after an error line, when there is no application.
CQXString GetDefaultCertificateBundlePath();

// The engine's default configuration with the cookie jar switched on.
CQXNetworkConfiguration MakeDefaultNetworkConfiguration();

}  // namespace qx::react
