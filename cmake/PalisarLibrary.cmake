# palisar_library(<name> <sources...>): the one static library of the folder
# it is called from. Its headers are reached as "<folder>/Header.h", and only
# by what links it: the include path it hands on holds nothing but a link
# named for the folder. A header of a folder that a library does not link is
# not found, so the build itself keeps the dependencies pointing one way.
function(palisar_library name)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(scope ${PROJECT_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${scope})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${scope}/${folder} SYMBOLIC)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${scope})
endfunction()

# palisar_headers(<name> <headers...>): an include scope for headers that
# sit in the project's root (the application shell), each reached by its
# own name.
function(palisar_headers name)
  set(scope ${PROJECT_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${scope})
  foreach(header IN LISTS ARGN)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${scope}/${header} SYMBOLIC)
  endforeach()
  set(${name}_SCOPE ${scope} PARENT_SCOPE)
endfunction()
