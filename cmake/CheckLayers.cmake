# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source includes a header of a layer it may not use.
#   cmake -DROOT=<source dir> [-DSTAMP=<file>] -P CheckLayers.cmake
# Each folder of src/ is a layer, and so is each folder of src/host/: common,
# the kit the front ends share, and the front ends (window, capture, web and
# any later one), which stand apart from each other. A file may include
# headers of its own layer and of the layers listed for it. authoring, the
# encoders, takes only the format numbers (codecs/formats.h) from the show.
# Both "..." and <...> includes count, but only when their first folder is a
# layer's: the C++ library, system and package headers (<SDL.h>, <png.h>,
# <sys/stat.h>) and a tool's own files are not checked. Only a line whose
# first non-blank is # counts: "// #include" is no include.
set(BELOW_show show codecs pack screen music platform)
set(ALLOWED_platform platform)
set(ALLOWED_pack pack platform)
set(ALLOWED_screen screen platform)
set(ALLOWED_music music platform)
set(ALLOWED_codecs codecs pack screen platform)
set(ALLOWED_show ${BELOW_show})
set(ALLOWED_authoring authoring)
set(HEADERS_authoring codecs/formats.h)
set(ALLOWED_host/common host/common authoring ${BELOW_show})
# A front end (src/host/X other than common) adds itself to these.
set(ALLOWED_FRONT_END host/common authoring ${BELOW_show})
set(ALLOWED_tools tools host/common authoring ${BELOW_show})
# First folders of an include path that name a layer.
set(LAYERS platform pack screen music codecs show authoring host tools)
list(JOIN LAYERS "|" layerAlternatives)
# A line's first non-blank is #, and the path's first folder is a layer's
# or the path is relative to the including file.
set(directive "[ \t]*#[ \t]*include[ \t]*[<\"](\\.\\.?/|(${layerAlternatives})/)")

if(NOT ROOT OR NOT IS_DIRECTORY "${ROOT}")
  message(FATAL_ERROR "CheckLayers: ROOT \"${ROOT}\" is no folder (give -DROOT=<source dir>)")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

# Stand-ins for the characters that would cut a CMake list where no line
# ends (; and the brackets, which hold ; together); put back for the message.
string(ASCII 1 semicolonMark)
string(ASCII 2 openMark)
string(ASCII 3 closeMark)

# The layer of a path under src/ or tools/ into ${out}, empty when none.
function(LayerOf path out)
  if(path MATCHES "^tools/")
    set(layer tools)
  elseif(path MATCHES "^src/host/([^/]+)/")
    set(layer "host/${CMAKE_MATCH_1}")
  elseif(path MATCHES "^src/(host/[^/]*)$")
    set(layer "")
  elseif(path MATCHES "^src/([^/]+)/")
    set(layer "${CMAKE_MATCH_1}")
  else()
    set(layer "")
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# The fault of one include line of file (in layer) into ${out}, empty when
# the include is allowed or names no layer.
function(CheckInclude file layer line out)
  set(${out} "" PARENT_SCOPE)
  if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^\">]*)[\">]")
    return()
  endif()
  set(quote "${CMAKE_MATCH_1}")
  set(path "${CMAKE_MATCH_2}")
  if(quote STREQUAL "\"" AND path MATCHES "^\\.\\.?/")
    # Relative to the including file, as the compiler looks first.
    get_filename_component(dir "${file}" DIRECTORY)
    cmake_path(SET resolved NORMALIZE "${dir}/${path}")
    LayerOf("${resolved}" target)
    if(NOT target)
      return()
    endif()
    string(REGEX REPLACE "^src/" "" header "${resolved}")
  else()
    if(NOT path MATCHES "^([^/]+)/")
      return()
    endif()
    set(target "${CMAKE_MATCH_1}")
    list(FIND LAYERS "${target}" known)
    if(known EQUAL -1)
      return()
    endif()
    if(target STREQUAL "host")
      if(path MATCHES "^host/([^/]+)/")
        set(target "host/${CMAKE_MATCH_1}")
      endif()
    endif()
    set(header "${path}")
  endif()
  if(DEFINED ALLOWED_${layer})
    set(allowed ${ALLOWED_${layer}})
  else()
    set(allowed ${layer} ${ALLOWED_FRONT_END})
  endif()
  list(FIND allowed "${target}" found)
  if(found EQUAL -1 AND DEFINED HEADERS_${layer})
    list(FIND HEADERS_${layer} "${header}" found)
  endif()
  if(found EQUAL -1)
    set(${out} "${layer} may not include ${target}/" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp)
list(SORT files)
set(faults "")
foreach(file ${files})
  LayerOf("${file}" layer)
  if(NOT layer)
    list(APPEND faults "${file}: outside every layer folder (src/LAYER/ or src/host/LAYER/)")
    continue()
  elseif(NOT DEFINED ALLOWED_${layer} AND NOT layer MATCHES "^host/")
    list(APPEND faults "${file}: in src/${layer}/, which is no known layer")
    continue()
  endif()
  file(READ ${ROOT}/${file} text)
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE ";" "${semicolonMark}" text "${text}")
  string(REPLACE "[" "${openMark}" text "${text}")
  string(REPLACE "]" "${closeMark}" text "${text}")
  # First the include lines that name a layer, in one pass over the text;
  # only a file with a fault among them is gone through line by line.
  string(REGEX MATCHALL "\n${directive}[^\n]*" candidates "\n${text}")
  set(bad FALSE)
  foreach(candidate IN LISTS candidates)
    string(SUBSTRING "${candidate}" 1 -1 candidate)
    CheckInclude("${file}" "${layer}" "${candidate}" fault)
    if(fault)
      set(bad TRUE)
      break()
    endif()
  endforeach()
  if(NOT bad)
    continue()
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^${directive}")
      CheckInclude("${file}" "${layer}" "${line}" fault)
      if(fault)
        list(APPEND faults "${file}:${number}: ${fault} (${line})")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  foreach(fault IN LISTS faults)
    string(REPLACE "${semicolonMark}" ";" fault "${fault}")
    string(REPLACE "${openMark}" "[" fault "${fault}")
    string(REPLACE "${closeMark}" "]" fault "${fault}")
    message("${fault}")
  endforeach()
  message(FATAL_ERROR "Includes against the layers: a lower layer may not use a higher one.\n"
                      "Layers, lowest first: platform; pack, screen, music; codecs; show; host/common; "
                      "the front ends (host/window, host/capture, host/web, none using another) and tools. "
                      "authoring takes only codecs/formats.h.")
endif()
if(STAMP)
  file(WRITE ${STAMP} "ok\n")
endif()
