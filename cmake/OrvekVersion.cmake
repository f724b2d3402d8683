# ORVEK_VERSION: the project's version, and in a git checkout the commit it was
# built from, e.g. 1.0.0+g818e057 (or 1.0.0+g818e057.dirty with local changes).
# A tag v1.2.3 on the commit gives 1.2.3 alone. The same text is the Debian
# package's version, so it holds only the characters a native version allows.
set(ORVEK_VERSION ${PROJECT_VERSION})
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --match "v[0-9]*" --always --dirty=.dirty --abbrev=7
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE git_describe OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_result ERROR_QUIET)
  if(git_result EQUAL 0 AND git_describe)
    if(git_describe MATCHES "^v([0-9][0-9.]*)(.*)$")
      # v1.2.3-4-gabcdef0[.dirty]: four commits after the tag.
      set(ORVEK_VERSION ${CMAKE_MATCH_1})
      string(REGEX REPLACE "^-([0-9]+)-(g[0-9a-f]+)" "+\\1.\\2" tail "${CMAKE_MATCH_2}")
      string(REGEX REPLACE "^\\.dirty$" "+dirty" tail "${tail}")
      string(APPEND ORVEK_VERSION "${tail}")
    else()
      string(APPEND ORVEK_VERSION "+g${git_describe}")
    endif()
  endif()
endif()
message(STATUS "Orvek version ${ORVEK_VERSION}")
