# The store saver and the kill loop, shared by the crash tests
# (tests/integration/faults) and the crash benchmark (bench/faults): whichever
# of the two folders the build reaches first defines them.
if(NOT TARGET gbx_fault_harness)
  set(faults_dir "${PROJECT_SOURCE_DIR}/bench/faults")
  add_library(gbx_fault_harness STATIC "${faults_dir}/save_sequence.cpp" "${faults_dir}/kill_harness.cpp")
  target_include_directories(gbx_fault_harness PUBLIC "${PROJECT_SOURCE_DIR}/bench" "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(gbx_fault_harness PUBLIC gbx_ui_records gbx_core nlohmann_json::nlohmann_json
    PRIVATE gbx_warnings)

  add_executable(store_saver "${faults_dir}/store_saver_main.cpp")
  target_link_libraries(store_saver PRIVATE gbx_fault_harness gbx_ui_records gbx_platform_store gbx_warnings)
endif()
