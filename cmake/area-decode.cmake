# Decoding (FFmpeg demuxers and decoders, libopus for Opus) and tag reading (TagLib).
pkg_check_modules(DECODE_AV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
pkg_check_modules(DECODE_OPUS REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(DECODE_TAGLIB REQUIRED IMPORTED_TARGET taglib)
target_link_libraries(app_lib PUBLIC PkgConfig::DECODE_AV PkgConfig::DECODE_OPUS PkgConfig::DECODE_TAGLIB)
