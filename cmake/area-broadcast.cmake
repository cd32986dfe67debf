# Broadcast side: MP3 through LAME (no pkg-config file on every system), FLAC through libFLAC.
find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
find_path(MP3LAME_INCLUDE_DIR lame/lame.h REQUIRED)
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
target_include_directories(app_lib PUBLIC ${MP3LAME_INCLUDE_DIR})
target_link_libraries(app_lib PUBLIC ${MP3LAME_LIBRARY} PkgConfig::FLAC)
# Sleep prevention while on air: logind's Inhibit over D-Bus.
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
target_link_libraries(app_lib PUBLIC PkgConfig::GIO_UNIX)
