# A layer of src/ is a logic library from the files of its folder and, when
# it has windows, a UI library from its ui/ folder. DEPENDS are linked PUBLIC
# (our lower layers and the Qt modules the headers use), PRIVATE the
# third-party libraries only the layer's own code uses. The libraries and
# their direct links are written to layer-links.txt, which the layer test reads.
function(orvek_add_library name)
  cmake_parse_arguments(L "" "FOLDER" "DEPENDS;PRIVATE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${L_FOLDER}/*.cpp ${L_FOLDER}/*.h ${L_FOLDER}/*.qrc)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${L_DEPENDS} PRIVATE ${L_PRIVATE})
  string(REPLACE ";" " " links "${L_DEPENDS};${L_PRIVATE}")
  set_property(GLOBAL APPEND PROPERTY ORVEK_LAYER_LINKS "${name}: ${links}")
endfunction()

function(orvek_layer name)
  cmake_parse_arguments(L "" "" "DEPENDS;PRIVATE;UI_DEPENDS;UI_PRIVATE" ${ARGN})
  orvek_add_library(${name} FOLDER ${CMAKE_CURRENT_SOURCE_DIR} DEPENDS ${L_DEPENDS} PRIVATE ${L_PRIVATE})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/ui)
    orvek_add_library(${name}_ui FOLDER ${CMAKE_CURRENT_SOURCE_DIR}/ui
                      DEPENDS ${name} ${L_UI_DEPENDS} PRIVATE ${L_UI_PRIVATE})
  endif()
endfunction()
