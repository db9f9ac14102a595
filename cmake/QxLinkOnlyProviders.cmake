# Link-only upward dependencies, all of them: a layer declares a function that a layer above it or
# the port defines, and its target carries the definition to every binary that links it (never the
# definer's headers: the declaring layer includes nothing above it). Static libraries that refer to
# each other this way are repeated on the link line by CMake. scripts/check-layers reads this list
# and refuses every other link from a layer to one above it. Included after every layer is added.

# The foundation: its log call creates the default log policy through a function the logging
# defines, so every binary links the console policy (and the static initialiser beside it).
target_link_libraries(qx_foundation INTERFACE $<LINK_ONLY:qx_logging>)
# The foundation: its file primitives and the persistent store's back end are the port's.
target_link_libraries(qx_foundation INTERFACE $<LINK_ONLY:qx_platform_filestorage>)
# The foundation: the monotonic clock, the frame pacer's factory and the device metrics (and the
# crash signals the logging declares) are the port's.
target_link_libraries(qx_foundation INTERFACE $<LINK_ONLY:qx_platform_device>)

# The GPU layer declares the factory of the surface's EGL back end.
target_link_libraries(qx_gpu INTERFACE $<LINK_ONLY:qx_platform_egl>)
# The asset layer declares the asset locator's back end.
target_link_libraries(qx_asset INTERFACE $<LINK_ONLY:qx_platform_assetlocator>)
# The application layer declares sound output, speech and the build facts.
target_link_libraries(qx_app INTERFACE $<LINK_ONLY:qx_platform_services>)
# The player declares the engine's version text, which the application layer defines.
target_link_libraries(qx_player INTERFACE $<LINK_ONLY:qx_app>)
# The network layer declares the plain and the TLS socket's platform parts.
target_link_libraries(qx_network INTERFACE $<LINK_ONLY:qx_platform_socket> $<LINK_ONLY:qx_platform_openssl>)
# The network layer declares the factory of the HTTP transfer layer over libcurl.
target_link_libraries(qx_network INTERFACE $<LINK_ONLY:qx_platform_curl>)
# The network layer declares the factory of the network-information bridge.
target_link_libraries(qx_network INTERFACE $<LINK_ONLY:qx_platform_netinfo>)
# The network layer declares the WebSocket client's platform part.
target_link_libraries(qx_network INTERFACE $<LINK_ONLY:qx_platform_websocket>)
# The WebSocket part makes sockets through the network layer, whose secure socket's part then needs
# the network layer's certificate provider: three passes through the cycle resolve it.
set_property(TARGET qx_network PROPERTY LINK_INTERFACE_MULTIPLICITY 3)
# The player layer declares the port's video player (GStreamer).
target_link_libraries(qx_player INTERFACE $<LINK_ONLY:qx_platform_gstreamer>)
# The framework's bridge locator makes the port's device, locale and time-zone bridges.
target_link_libraries(qx_appcontext INTERFACE $<LINK_ONLY:qx_platform_device_bridges>)
