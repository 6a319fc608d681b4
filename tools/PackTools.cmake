# tindra_packtools (encoder, package builder, generator, embedder) and the tindra-pack command.
# Used by the tree's tools/ folder and by the native host-tools build of a cross build.
include(${CMAKE_CURRENT_LIST_DIR}/../src/update/ModelLists.cmake)
# The tool's version is the program's: it writes what this version of the program reads.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../CMakeLists.txt tindra_project_line REGEX "^project\\(Tindra VERSION")
string(REGEX REPLACE ".*VERSION ([0-9.]+).*" "\\1" TINDRA_PACK_VERSION "${tindra_project_line}")
add_library(tindra_packtools STATIC
  ${CMAKE_CURRENT_LIST_DIR}/BuildProfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileIo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FirmwareGenerator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HuffmanCodeLengths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NumberText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackageReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LhaArchive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Lh4Encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackageBuilder.cpp
)
target_include_directories(tindra_packtools PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tindra_packtools PUBLIC tindra_package tindra_model_lists)
target_compile_definitions(tindra_packtools PRIVATE TINDRA_PACK_VERSION="${TINDRA_PACK_VERSION}")

add_executable(tindra-pack ${CMAKE_CURRENT_LIST_DIR}/TindraPack.cpp)
target_link_libraries(tindra-pack PRIVATE tindra_packtools)
set_target_properties(tindra-pack PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
if(COMMAND tindra_warnings)
  tindra_warnings(tindra_packtools)
  tindra_warnings(tindra-pack)
endif()
