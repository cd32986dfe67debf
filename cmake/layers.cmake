# One static library per folder of src/ ("layer"), each linking only the layers it
# declares, and two build gates that fail on a layering violation:
#  - include check: before a layer compiles, every #include "<folder>/..." in its sources
#    must name its own folder or one of its declared layers (or theirs, transitively);
#  - link check: the layer's whole archive is linked into a small executable together
#    with its declared layers only, so a call into any other layer is an undefined
#    reference and the build stops.
#
#   velko_layer(media DEPS support SYSTEM PkgConfig::AV)
#   velko_layer(shell NAME app_shell_core FLAT DEPS lib SOURCES ${generated})

set(VELKO_LINKCHECK_MAIN ${CMAKE_CURRENT_LIST_DIR}/linkcheck_main.cpp)
set(VELKO_INCLUDE_CHECK ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake)
set_property(GLOBAL PROPERTY VELKO_LAYER_FOLDERS "")

function(velko_layer folder)
  cmake_parse_arguments(L "FLAT" "NAME" "DEPS;SYSTEM;SOURCES" ${ARGN})
  if(NOT L_NAME)
    set(L_NAME app_${folder})
  endif()
  set(dir ${PROJECT_SOURCE_DIR}/src/${folder})
  if(L_FLAT)
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    file(GLOB checked CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    file(GLOB_RECURSE checked CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  endif()
  add_library(${L_NAME} STATIC ${sources} ${L_SOURCES})
  velko_unity(${L_NAME})
  target_include_directories(${L_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)

  # The folders this layer may reach: its own, its declared layers and theirs.
  set(reach ${folder})
  set(dep_targets "")
  foreach(dep ${L_DEPS})
    get_property(dep_target GLOBAL PROPERTY VELKO_LAYER_TARGET_${dep})
    get_property(dep_reach GLOBAL PROPERTY VELKO_LAYER_REACH_${dep})
    if(NOT dep_target)
      message(FATAL_ERROR "layer ${folder}: declared layer ${dep} is not defined (yet)")
    endif()
    list(APPEND dep_targets ${dep_target})
    list(APPEND reach ${dep_reach})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set_property(GLOBAL PROPERTY VELKO_LAYER_TARGET_${folder} ${L_NAME})
  set_property(GLOBAL PROPERTY VELKO_LAYER_REACH_${folder} ${reach})
  set_property(GLOBAL APPEND PROPERTY VELKO_LAYER_FOLDERS ${folder})
  target_link_libraries(${L_NAME} PUBLIC ${dep_targets} ${L_SYSTEM})

  # Include check: runs again whenever a source of the layer changes.
  get_property(known GLOBAL PROPERTY VELKO_LAYER_FOLDERS)
  set(stamp ${CMAKE_BINARY_DIR}/layer-checks/${L_NAME}.includes)
  string(REPLACE ";" "," reach_arg "${reach}")
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYER=${folder} -DREACH=${reach_arg} -DSOURCE_ROOT=${PROJECT_SOURCE_DIR}/src
            -DFLAT=${L_FLAT} -DSTAMP=${stamp} -P ${VELKO_INCLUDE_CHECK}
    DEPENDS ${checked} ${VELKO_INCLUDE_CHECK}
    COMMENT "Checking the includes of layer ${folder}"
    VERBATIM)
  add_custom_target(${L_NAME}_include_check DEPENDS ${stamp})
  add_dependencies(${L_NAME} ${L_NAME}_include_check)

  # Link check: the whole archive against the declared layers only.
  add_executable(${L_NAME}_link_check ${VELKO_LINKCHECK_MAIN})
  target_link_libraries(${L_NAME}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${L_NAME}>")
endfunction()
