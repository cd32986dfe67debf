# The window: the embedded asset table (always), the GTK/WebKit shell and
# velko-desktop (with VELKO_BUILD_SHELL), as the layers above the command layer.

# Build tools: the sound synthesiser and the asset table generator.
add_executable(velko-sounds tools/velko-sounds/main.cpp)
add_executable(velko-assets tools/velko-assets/main.cpp)
target_link_libraries(velko-assets PRIVATE PkgConfig::BROTLI PkgConfig::SODIUM)

set(VELKO_SOUND_NAMES
  alert_dead_air beep_confirm busy_tone buzzer_error countdown_tick ding_bell door_bell horn_alert
  impact_boom news_sting phone_ring rimshot_sting riser_sweep success_chime time_pips whoosh_transition)
set(VELKO_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)
set(VELKO_SOUNDS_DIR ${VELKO_RESOURCE_DIR}/sounds)
set(VELKO_SOUND_FILES "")
foreach(n ${VELKO_SOUND_NAMES})
  list(APPEND VELKO_SOUND_FILES ${VELKO_SOUNDS_DIR}/${n}.wav)
endforeach()
add_custom_command(
  OUTPUT ${VELKO_SOUND_FILES}
  COMMAND velko-sounds ${VELKO_SOUNDS_DIR}
  DEPENDS velko-sounds
  COMMENT "Synthesising the built-in sounds")
add_custom_target(velko_sounds ALL DEPENDS ${VELKO_SOUND_FILES})
# velko-cmd answers with the same resource folder as the window.
target_compile_definitions(app_lib PUBLIC VELKO_RESOURCE_DIR="${VELKO_RESOURCE_DIR}")
add_dependencies(app_lib velko_sounds)

set(VELKO_WEB_BUILD ${PROJECT_SOURCE_DIR}/web/build)
file(GLOB_RECURSE VELKO_WEB_FILES CONFIGURE_DEPENDS ${VELKO_WEB_BUILD}/*)
set(VELKO_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
set(VELKO_ASSETS_BLOB ${CMAKE_BINARY_DIR}/generated/embedded_assets.bin)
add_custom_command(
  OUTPUT ${VELKO_ASSETS_CPP} ${VELKO_ASSETS_BLOB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND velko-assets --web ${VELKO_WEB_BUILD} --sounds ${VELKO_SOUNDS_DIR}
          --init ${PROJECT_SOURCE_DIR}/src/shell/init_script.js
          --cpp ${VELKO_ASSETS_CPP} --blob ${VELKO_ASSETS_BLOB}
  DEPENDS velko-assets ${VELKO_WEB_FILES} ${VELKO_SOUND_FILES} ${PROJECT_SOURCE_DIR}/src/shell/init_script.js
  COMMENT "Embedding the front end")
set_source_files_properties(${VELKO_ASSETS_CPP} PROPERTIES GENERATED TRUE OBJECT_DEPENDS ${VELKO_ASSETS_BLOB})

# Pure shell logic (assets, policy, permissions, addresses): no GTK, so tests link it anywhere.
velko_layer(shell NAME app_shell_core FLAT DEPS lib SYSTEM PkgConfig::BROTLI PkgConfig::SODIUM PkgConfig::CURL
            PkgConfig::LIBARCHIVE SOURCES ${VELKO_ASSETS_CPP})
target_compile_definitions(app_shell_core PUBLIC VELKO_BUILD_RESOURCE_DIR="${VELKO_RESOURCE_DIR}")

if(VELKO_BUILD_SHELL)
  # The only layer that includes GTK and WebKit.
  velko_layer(shell/gtk NAME app_shell DEPS shell SYSTEM PkgConfig::GTK3 PkgConfig::WEBKIT)
  # The icon set of the resource folder, rendered from the page's symbol mark.
  add_executable(velko-icons tools/velko-icons/main.cpp)
  target_link_libraries(velko-icons PRIVATE PkgConfig::GDK_PIXBUF)
  set(VELKO_ICON_MARK ${PROJECT_SOURCE_DIR}/web/static/images/logo-icon.svg)
  set(VELKO_ICONS_DIR ${VELKO_RESOURCE_DIR}/icons)
  set(VELKO_ICON_FILES ${VELKO_ICONS_DIR}/32x32.png ${VELKO_ICONS_DIR}/128x128.png ${VELKO_ICONS_DIR}/128x128@2x.png)
  add_custom_command(
    OUTPUT ${VELKO_ICON_FILES}
    COMMAND velko-icons ${VELKO_ICON_MARK} ${VELKO_ICONS_DIR}
    DEPENDS velko-icons ${VELKO_ICON_MARK}
    COMMENT "Rendering the icons")
  add_custom_target(velko_icons ALL DEPENDS ${VELKO_ICON_FILES})

  # A window program links WebKit and GTK ahead of everything else. The dynamic loader
  # looks each symbol up through the libraries in the order they are needed, and WebKit
  # brings a speech voice with some 30,000 symbol relocations of its own: behind FFmpeg's
  # long tree of codec libraries those lookups cost about 50 ms of every start.
  function(velko_link_window target)
    target_link_libraries(${target} PRIVATE PkgConfig::WEBKIT PkgConfig::GTK3 app_shell)
  endfunction()

  add_executable(velko-desktop apps/velko-desktop/main.cpp)
  velko_link_window(velko-desktop)
  add_dependencies(velko-desktop velko_sounds velko_icons)
endif()
