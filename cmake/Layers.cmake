# SPDX-License-Identifier: MIT
# The layers of CODING_STYLE.md as targets, so that the build refuses an
# include that reaches a layer the table does not allow.
#
# Includes name their folder ("lzss/match_tree.h"), so the source root on
# the include path would let any file reach any folder. Instead each folder
# has an include root of its own in the build tree, layers/FOLDER, that
# holds one link, FOLDER, to the source folder. A target compiled from a
# folder gets that root, and the roots of the layers it may use through the
# targets it links: a file of lzss/ sees common/ and lzss/, and an include
# of "entry/..." or "lzari/..." from it finds no file.

# Options every target of the project compiles its C++ with; linked
# PRIVATE, so that they reach no consumer of an installed library.
add_library(quorvin_warnings INTERFACE)
target_compile_options(quorvin_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow $<$<BOOL:${QUORVIN_WERROR}>:-Werror>>)

# quorvin_layer_root(FOLDER VAR): VAR is the include root that shows the
# source folder FOLDER alone.
function(quorvin_layer_root folder var)
  set(root ${PROJECT_BINARY_DIR}/layers/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${var} ${root} PARENT_SCOPE)
endfunction()

# quorvin_see_layers(TARGET FOLDER...): TARGET, a test that reaches into the
# headers of a layer, gets the include roots of the folders FOLDER.
function(quorvin_see_layers target)
  foreach(folder IN LISTS ARGN)
    quorvin_layer_root(${folder} root)
    target_include_directories(${target} PRIVATE ${root})
  endforeach()
endfunction()

# The public headers (include/quorvin/), for the layers that implement or
# use them: entry/, libquorvin/, the host and the Python module.
add_library(quorvin_public INTERFACE)
target_include_directories(quorvin_public INTERFACE ${QUORVIN_PUBLIC_INCLUDE_DIRS})

# common/ is headers only.
add_library(quorvin_common INTERFACE)
quorvin_layer_root(common common_root)
target_include_directories(quorvin_common INTERFACE ${common_root})

# quorvin_add_objects(TARGET SOURCE...): an object library of sources from
# one folder, compiled position-independent and hidden, with that folder's
# include root. The layers it may use are linked PUBLIC after it, so that
# their roots reach it and whatever uses it:
#   target_link_libraries(quorvin_lzw PUBLIC quorvin_common)
# Linking one object library to another passes include paths only; which
# objects go into which library is said with $<TARGET_OBJECTS:...>.
function(quorvin_add_objects target)
  set(folder)
  foreach(source IN LISTS ARGN)
    get_filename_component(dir ${source} DIRECTORY)
    if(folder AND NOT dir STREQUAL folder)
      message(FATAL_ERROR "${target}: ${source} is not in ${folder}/; an object library holds one folder")
    endif()
    set(folder ${dir})
  endforeach()
  add_library(${target} OBJECT ${ARGN})
  quorvin_layer_root(${folder} root)
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PRIVATE quorvin_warnings)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# quorvin_warnings_in(DIR): links quorvin_warnings into every target
# compiled in the build folder DIR and the folders below it that are the
# project's own (tests, fuzz targets, benchmarks, the Python module); code
# added from outside the project, such as GoogleTest's sources, keeps its
# own options.
function(quorvin_warnings_in dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${target} PRIVATE quorvin_warnings)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${subdir} NORMALIZE ours)
    if(ours)
      quorvin_warnings_in(${subdir})
    endif()
  endforeach()
endfunction()
