# A layer of src/ is a logic library from the files of its folder and its
# subfolders (one per part, such as a database backend) and, when it has
# windows, a UI library from its ui/ folder. DEPENDS are linked PUBLIC
# (our lower layers and the Qt modules the headers use), PRIVATE the
# third-party libraries only the layer's own code uses. The libraries and
# their direct links are written to layer-links.txt, which the layer test reads.
function(orvek_add_library name)
  cmake_parse_arguments(L "" "FOLDER" "DEPENDS;PRIVATE;SUBFOLDERS" ${ARGN})
  set(sources)
  foreach(folder ${L_FOLDER} ${L_SUBFOLDERS})
    file(GLOB found CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h ${folder}/*.qrc)
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${L_DEPENDS} PRIVATE ${L_PRIVATE})
  string(REPLACE ";" " " links "${L_DEPENDS};${L_PRIVATE}")
  set_property(GLOBAL APPEND PROPERTY ORVEK_LAYER_LINKS "${name}: ${links}")
endfunction()

function(orvek_layer name)
  cmake_parse_arguments(L "" "" "DEPENDS;PRIVATE;UI_DEPENDS;UI_PRIVATE" ${ARGN})
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  set(subfolders)
  foreach(entry ${entries})
    get_filename_component(entry_name ${entry} NAME)
    if(IS_DIRECTORY ${entry} AND NOT entry_name STREQUAL "ui")
      list(APPEND subfolders ${entry})
    endif()
  endforeach()
  orvek_add_library(${name} FOLDER ${CMAKE_CURRENT_SOURCE_DIR} SUBFOLDERS ${subfolders}
                    DEPENDS ${L_DEPENDS} PRIVATE ${L_PRIVATE})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/ui)
    orvek_add_library(${name}_ui FOLDER ${CMAKE_CURRENT_SOURCE_DIR}/ui
                      DEPENDS ${name} ${L_UI_DEPENDS} PRIVATE ${L_UI_PRIVATE})
  endif()
endfunction()
