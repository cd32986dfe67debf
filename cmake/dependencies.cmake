# Every system library the back end uses, looked up once; the libraries of src/ link
# the imported targets they need.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(fmt REQUIRED)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
# Devices over the PulseAudio client library.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
# Decoding and probing (FFmpeg), Opus (libopus), tags and covers (TagLib).
pkg_check_modules(AV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
# HTTP(S) through libcurl: network stream inputs, the now-playing webhook, the updater.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# Broadcast encoders: MP3 through LAME (no pkg-config file on every system), FLAC through libFLAC.
find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
find_path(MP3LAME_INCLUDE_DIR lame/lame.h REQUIRED)
add_library(velko_mp3lame INTERFACE)
target_include_directories(velko_mp3lame INTERFACE ${MP3LAME_INCLUDE_DIR})
target_link_libraries(velko_mp3lame INTERFACE ${MP3LAME_LIBRARY})
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
# SRT outputs (caller and listener) through libsrt; libogg only for the tests' page walk.
# FFmpeg already brings libsrt's GnuTLS build into the process: the outputs use that same
# library, since a second copy (the OpenSSL build) would tear its globals down twice at exit.
pkg_check_modules(SRT REQUIRED srt)
find_library(SRT_SHARED_WITH_FFMPEG NAMES libsrt-gnutls.so.1.5 srt-gnutls)
add_library(velko_srt INTERFACE)
target_include_directories(velko_srt INTERFACE ${SRT_INCLUDE_DIRS})
if(SRT_SHARED_WITH_FFMPEG)
  target_link_libraries(velko_srt INTERFACE ${SRT_SHARED_WITH_FFMPEG})
else()
  target_link_libraries(velko_srt INTERFACE ${SRT_LINK_LIBRARIES})
endif()
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
# Time zones for the calendar: Howard Hinnant's date/tz over the system tzdata.
find_package(date REQUIRED)
# Unicode letters and digits of script identifiers: ICU's character database.
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
# Sleep prevention while on air: logind's Inhibit over D-Bus.
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
# The window's asset table (brotli) and the updater's signatures (libsodium).
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
# The updater's archive unpacking (libarchive); its downloads use libcurl above.
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
if(VELKO_BUILD_SHELL)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  # The icon set is rendered from the SVG symbol mark at build time (librsvg's loader).
  pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
endif()
