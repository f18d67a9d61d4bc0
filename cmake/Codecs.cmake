# SPDX-License-Identifier: MIT
# quorvin_add_codec: one call adds a codec folder to the build, with the
# object libraries of its parts, its place in libquorvin, and its tests.
#
# quorvin_add_codec(FOLDER SOURCE... [USES TARGET...]
#                   [PARALLEL SOURCE... [PARALLEL_USES TARGET...]]
#                   [SCAN SOURCE...] STREAM SOURCE... [TESTS SOURCE...])
#
#   SOURCE...  the codec itself, quorvin_FOLDER: what a file library of the
#              method links; it sees common/ and the targets USES names.
#              None for a codec that is its stream adapters alone.
#   PARALLEL   the codec's parts that start threads, quorvin_FOLDER_parallel
#              (libquorvin alone links them), over quorvin_FOLDER and the
#              targets PARALLEL_USES names.
#   SCAN       the stream scanner's start test and end search of the
#              method, quorvin_FOLDER_scan.
#   STREAM     the codec's StreamCodec adapters and factories, which the
#              method table of libquorvin/methods.h hands out,
#              quorvin_FOLDER_stream, over the parallel parts when there are
#              some.
#   TESTS      GoogleTest sources of the codec: the program
#              quorvin_FOLDER_tests, linked with libquorvin.a, which sees
#              common/, FOLDER/ and the layers the codec uses
#              (tests/CMakeLists.txt makes it).
#
# libquorvin links every codec's stream and scan parts and holds all their
# objects: the global properties QUORVIN_CODEC_TARGETS and
# QUORVIN_CODEC_OBJECTS collect them.
function(quorvin_add_codec folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES;PARALLEL;PARALLEL_USES;SCAN;STREAM;TESTS")
  if(NOT arg_STREAM)
    message(FATAL_ERROR "quorvin_add_codec(${folder}): a codec needs its STREAM adapters")
  endif()
  set(codec quorvin_${folder})
  set(parts)
  set(linked)
  if(arg_UNPARSED_ARGUMENTS)
    quorvin_add_objects(${codec} ${arg_UNPARSED_ARGUMENTS})
    target_link_libraries(${codec} PUBLIC quorvin_common ${arg_USES})
    list(APPEND parts ${codec})
    set(below ${codec})
  else()
    # A codec whose adapters are all of it.
    set(below quorvin_common ${arg_USES})
  endif()
  if(arg_PARALLEL)
    quorvin_add_objects(${codec}_parallel ${arg_PARALLEL})
    target_link_libraries(${codec}_parallel PUBLIC ${codec} ${arg_PARALLEL_USES})
    list(APPEND parts ${codec}_parallel)
    set(below ${codec}_parallel)
  endif()
  if(arg_SCAN)
    quorvin_add_objects(${codec}_scan ${arg_SCAN})
    target_link_libraries(${codec}_scan PUBLIC ${codec})
    list(APPEND parts ${codec}_scan)
    list(APPEND linked ${codec}_scan)
  endif()
  quorvin_add_objects(${codec}_stream ${arg_STREAM})
  target_link_libraries(${codec}_stream PUBLIC ${below})
  list(APPEND parts ${codec}_stream)
  list(APPEND linked ${codec}_stream)
  foreach(part IN LISTS parts)
    set_property(GLOBAL APPEND PROPERTY QUORVIN_CODEC_OBJECTS $<TARGET_OBJECTS:${part}>)
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QUORVIN_CODEC_TARGETS ${linked})
  if(arg_TESTS)
    list(TRANSFORM arg_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set_property(GLOBAL APPEND PROPERTY QUORVIN_CODEC_TESTS ${folder})
    set_property(GLOBAL PROPERTY QUORVIN_CODEC_TESTS_${folder} ${arg_TESTS})
  endif()
endfunction()
