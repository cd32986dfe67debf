# The media library reads and writes tags with TagLib and probes files with FFmpeg.
pkg_check_modules(LIBRARY_TAGLIB REQUIRED IMPORTED_TARGET taglib)
pkg_check_modules(LIBRARY_AV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
target_link_libraries(app_lib PUBLIC PkgConfig::LIBRARY_TAGLIB PkgConfig::LIBRARY_AV)
