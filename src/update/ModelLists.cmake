# The model family lists on their own, for the program and for tindra-pack, which refuses a
# profile whose TargetModel is in none of them.
if(NOT TARGET tindra_model_lists)
  add_library(tindra_model_lists STATIC ${CMAKE_CURRENT_LIST_DIR}/ModelLists.cpp)
  target_link_libraries(tindra_model_lists PUBLIC tindra_package)
  if(COMMAND tindra_warnings)
    tindra_warnings(tindra_model_lists)
  endif()
endif()
