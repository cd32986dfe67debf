# The sources of each target that compile on their own rather than in a unity batch
# (cmake/unity.cmake): their file-local helpers share a name, and a signature, with a
# neighbour's in the same batch.
set(VELKO_UNITY_ALONE_test_app
  harness_live_inputs_test.cpp)
set(VELKO_UNITY_ALONE_test_audio
  dsp_effects_test.cpp)
set(VELKO_UNITY_ALONE_test_broadcast
  full_disk_test.cpp
  icecast_live_test.cpp
  local_device_test.cpp
  srt_test.cpp
  worker_down_test.cpp)
set(VELKO_UNITY_ALONE_test_lib
  playlist_join_test.cpp)
set(VELKO_UNITY_ALONE_test_library
  smart_rules_test.cpp)
set(VELKO_UNITY_ALONE_test_regression
  transcript_test.cpp)
set(VELKO_UNITY_ALONE_test_schedule
  schedule_engine_test.cpp)
set(VELKO_UNITY_ALONE_test_script
  parser_test.cpp)
