# The audio engine core: devices over the PulseAudio client library.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
target_link_libraries(app_lib PUBLIC PkgConfig::PULSE)
