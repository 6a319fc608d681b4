# tindra_packtools (encoder, package builder, generator, embedder) and the tindra-pack command.
# Used by the tree's tools/ folder and by the native host-tools build of a cross build.
add_library(tindra_packtools STATIC
  ${CMAKE_CURRENT_LIST_DIR}/BuildProfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileIo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FirmwareGenerator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HuffmanCodeLengths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LhaArchive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Lh4Encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackageBuilder.cpp
)
target_include_directories(tindra_packtools PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tindra_packtools PUBLIC tindra_package)

add_executable(tindra-pack ${CMAKE_CURRENT_LIST_DIR}/TindraPack.cpp)
target_link_libraries(tindra-pack PRIVATE tindra_packtools)
set_target_properties(tindra-pack PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
if(COMMAND tindra_warnings)
  tindra_warnings(tindra_packtools)
  tindra_warnings(tindra-pack)
endif()
