# The fuzz target bodies as a library of plain functions, shared by the
# libFuzzer entries (fuzz/) and the regression replayer (tests/regression/).
if(NOT TARGET unzub_fuzz_bodies)
  file(GLOB fuzz_body_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/harness/*.cpp)
  # The tests' reference decoder judges what the LZW13 decoder gives.
  add_library(unzub_fuzz_bodies STATIC ${fuzz_body_sources} ${PROJECT_SOURCE_DIR}/tests/support/reference_lzw13.cpp)
  target_include_directories(unzub_fuzz_bodies PUBLIC ${PROJECT_SOURCE_DIR}/fuzz/harness ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(unzub_fuzz_bodies PUBLIC unzub_lib)
endif()
