# The package module without the compiled-in slot: section reader, decoder, checksum, header
# decoding. The program, the host tools and the fuzzer all build it from here.
add_library(tindra_package STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EmbeddedImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageChecksum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackageSections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SectionDecoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lh4/BlockHeader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lh4/CodeTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lh4/Decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lh4/FastLoop.cpp
)
target_include_directories(tindra_package PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_features(tindra_package PUBLIC cxx_std_20)
if(COMMAND tindra_warnings)
  tindra_warnings(tindra_package)
endif()
