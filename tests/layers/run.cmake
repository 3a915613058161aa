# SPDX-License-Identifier: GPL-3.0-or-later
# The include check on small trees written here: a clean tree passes, and
# each planted include against the layers fails naming its file and line.
#   cmake -DCHECK=<cmake/CheckLayers.cmake> -DWORK=<scratch folder> -P run.cmake
if(NOT EXISTS "${CHECK}" OR NOT WORK)
  message(FATAL_ERROR "run.cmake: give -DCHECK=<CheckLayers.cmake> -DWORK=<scratch folder>")
endif()

function(Put root path text)
  file(WRITE "${root}/${path}" "${text}")
endfunction()

# One file of each layer, with every kind of include that must pass. The
# lines that are no include stand in platform, which may include nothing.
function(WriteCleanTree root)
  file(REMOVE_RECURSE "${root}")
  Put("${root}" src/platform/platform.h [=[
#pragma once
#include <cstdint>
#include <SDL.h>
#include <sys/stat.h>
#include "platform_local.h"
#include "shower/head.h"
// #include "show/show.h"
  //#include <show/show.h>
/* #include "show/show.h" */
const char* Example = "#include \"show/show.h\"";
 * #include "codecs/fli.h" in a comment's body
]=])
  Put("${root}" src/platform/platform_local.h "#pragma once\n")
  Put("${root}" src/pack/data_pack.h "#pragma once\n#include \"platform/platform.h\"\n")
  Put("${root}" src/screen/video.h "#pragma once\n#include \"platform/platform.h\"\n")
  Put("${root}" src/music/music.h "#pragma once\n#include <platform/platform.h>\n")
  Put("${root}" src/codecs/formats.h "#pragma once\n#include <cstdint>\n")
  Put("${root}" src/codecs/fli.h "#pragma once\n#include \"codecs/formats.h\"\n")
  Put("${root}" src/codecs/fli.cpp [=[
#include "codecs/fli.h"
#include "screen/video.h"
#include "../pack/data_pack.h"
]=])
  Put("${root}" src/show/show.h "#pragma once\n#include \"codecs/fli.h\"\n#include \"music/music.h\"\n")
  Put("${root}" src/authoring/fli_writer.h "#pragma once\n#include <vector>\n")
  Put("${root}" src/authoring/fli_writer.cpp [=[
#include "authoring/fli_writer.h"
#include <png.h>
#include "codecs/formats.h"
]=])
  Put("${root}" src/host/common/capture.h [=[
#pragma once
#include "show/show.h"
#include "host/common/keys.h"
#include "authoring/fli_writer.h"
]=])
  Put("${root}" src/host/common/keys.h "#pragma once\n")
  Put("${root}" src/host/window/presenter.h "#pragma once\n#include <SDL2/SDL.h>\n")
  Put("${root}" src/host/window/main.cpp [=[
#include "host/window/presenter.h"
#include <host/common/capture.h>
#include "pack/data_pack.h"
]=])
  Put("${root}" src/host/capture/options.h "#pragma once\n#include \"host/common/capture.h\"\n")
  Put("${root}" src/host/web/main.cpp "#include <emscripten.h>\n#include \"host/common/capture.h\"\n")
  # A front end added later is one like the others.
  Put("${root}" src/host/kiosk/main.cpp "#include \"host/kiosk/main.h\"\n#include \"host/common/keys.h\"\n")
  Put("${root}" src/host/kiosk/main.h "#pragma once\n")
  Put("${root}" tools/tessaloc-pack/files.h "#pragma once\n")
  Put("${root}" tools/tessaloc-pack/main.cpp [=[
#include "files.h"
#include <png.h>
#include "host/common/capture.h"
#include "authoring/fli_writer.h"
#include "codecs/formats.h"
]=])
endfunction()

set(failures "")
set(count 0)

# Runs the check on root; rc and the merged output into the caller's
# variables.
macro(RunCheck root)
  file(REMOVE "${root}/layers.ok")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DSTAMP=${root}/layers.ok -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
endmacro()

macro(Fail name why)
  list(APPEND failures "${name}")
  message(SEND_ERROR "${name}: ${why}\n--- the check said:\n${out}---")
endmacro()

# The lines of out that name a file (fault lines), with the brackets and
# semicolons kept out of the list's way, into ${var}.
function(FaultLines out var)
  string(REPLACE "[" "<open>" out "${out}")
  string(REPLACE "]" "<close>" out "${out}")
  string(REPLACE ";" "<semicolon>" out "${out}")
  string(REGEX MATCHALL "\n(src|tools)/[^\n]*" lines "\n${out}")
  set(${var} ${lines} PARENT_SCOPE)
endfunction()

# A case: the clean tree with path written as text (CRLF: its lines ended by
# \r\n); the check must fail with exactly the fault lines given after it.
function(Case name path crlf text)
  math(EXPR n "${count} + 1")
  set(count ${n} PARENT_SCOPE)
  set(root "${WORK}/${name}")
  WriteCleanTree("${root}")
  if(crlf)
    string(REPLACE "\n" "\r\n" text "${text}")
  endif()
  Put("${root}" "${path}" "${text}")
  RunCheck("${root}")
  if(rc EQUAL 0)
    Fail("${name}" "passed, expected a fault")
  elseif(EXISTS "${root}/layers.ok")
    Fail("${name}" "failed but wrote the stamp, so the next build would pass")
  elseif(NOT out MATCHES "Includes against the layers: a lower layer may not use a higher one")
    Fail("${name}" "no summary")
  else()
    # Each by its own ARGV: a ; in a line would cut ARGN.
    math(EXPR want "${ARGC} - 4")
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE 4 ${last})
      string(FIND "\n${out}" "\n${ARGV${i}}\n" at)
      if(at EQUAL -1)
        Fail("${name}" "no line \"${ARGV${i}}\"")
      endif()
    endforeach()
    FaultLines("${out}" lines)
    list(LENGTH lines got)
    if(NOT got EQUAL want)
      Fail("${name}" "${got} fault lines, expected ${want}")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# The clean tree.
math(EXPR count "${count} + 1")
WriteCleanTree("${WORK}/clean")
RunCheck("${WORK}/clean")
if(NOT rc EQUAL 0)
  Fail(clean "failed (${rc})")
elseif(NOT EXISTS "${WORK}/clean/layers.ok")
  Fail(clean "passed without writing the stamp")
endif()

# A folder that is not there.
math(EXPR count "${count} + 1")
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK}/absent -P ${CHECK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
# (CMake wraps the error's words to its width.)
if(rc EQUAL 0 OR NOT out MATCHES "ROOT[ \n]+\"[^\"]*absent\"[ \n]+is[ \n]+no[ \n]+folder")
  Fail(absent-root "a missing ROOT was not said (${rc})")
endif()

Case(quoted-upward src/pack/data_pack.h "" [=[
#pragma once
#include "platform/platform.h"
#include "show/show.h"
]=] [=[src/pack/data_pack.h:3: pack may not include show/ (#include "show/show.h")]=])

# The blank line counts.
Case(angle-upward src/platform/pic.cpp "" [=[
#include "platform/platform.h"

#include <show/show.h>
]=] [=[src/platform/pic.cpp:3: platform may not include show/ (#include <show/show.h>)]=])

Case(beside src/screen/video.h "" [=[
#pragma once
#include "music/music.h"
]=] [=[src/screen/video.h:2: screen may not include music/ (#include "music/music.h")]=])

Case(spaced-directive src/codecs/fli.cpp "" [=[
#include "codecs/fli.h"
  #  include   "show/show.h"
	#include<host/common/keys.h>
]=] [=[src/codecs/fli.cpp:2: codecs may not include show/ (  #  include   "show/show.h")]=]
    [=[src/codecs/fli.cpp:3: codecs may not include host/common/ (	#include<host/common/keys.h>)]=])

Case(relative-upward src/codecs/fli.cpp "" [=[
#include "codecs/fli.h"
#include "../show/show.h"
#include "./../../src/host/common/keys.h"
]=] [=[src/codecs/fli.cpp:2: codecs may not include show/ (#include "../show/show.h")]=]
    [=[src/codecs/fli.cpp:3: codecs may not include host/common/ (#include "./../../src/host/common/keys.h")]=])

Case(common-includes-window src/host/common/capture.h "" [=[
#pragma once
#include "show/show.h"
#include "host/window/presenter.h"
]=] [=[src/host/common/capture.h:3: host/common may not include host/window/ (#include "host/window/presenter.h")]=])

Case(common-includes-later-front-end src/host/common/keys.h "" [=[
#pragma once
#include <host/kiosk/main.h>
#include "host/capture/options.h"
]=] [=[src/host/common/keys.h:2: host/common may not include host/kiosk/ (#include <host/kiosk/main.h>)]=]
    [=[src/host/common/keys.h:3: host/common may not include host/capture/ (#include "host/capture/options.h")]=])

Case(front-end-includes-front-end src/host/capture/main.cpp "" [=[
#include "host/capture/options.h"
#include "host/window/presenter.h"
]=] [=[src/host/capture/main.cpp:2: host/capture may not include host/window/ (#include "host/window/presenter.h")]=])

Case(page-includes-capture src/host/web/main.cpp "" [=[
#include "host/common/capture.h"
#include <host/capture/options.h>
]=] [=[src/host/web/main.cpp:2: host/web may not include host/capture/ (#include <host/capture/options.h>)]=])

Case(later-front-end-includes-page src/host/kiosk/main.cpp "" [=[
#include "host/common/keys.h"
#include "host/web/page.h"
]=] [=[src/host/kiosk/main.cpp:2: host/kiosk may not include host/web/ (#include "host/web/page.h")]=])

Case(tool-includes-front-end tools/tessaloc-pack/main.cpp "" [=[
#include "files.h"
#include "host/common/capture.h"
#include "host/window/presenter.h"
]=] [=[tools/tessaloc-pack/main.cpp:3: tools may not include host/window/ (#include "host/window/presenter.h")]=])

Case(authoring-beyond-formats src/authoring/fli_writer.cpp "" [=[
#include "authoring/fli_writer.h"
#include "codecs/formats.h"
#include "codecs/fli.h"
#include <pack/data_pack.h>
#include "platform/platform.h"
#include "show/show.h"
#include "../codecs/fli.h"
]=] [=[src/authoring/fli_writer.cpp:3: authoring may not include codecs/ (#include "codecs/fli.h")]=]
    [=[src/authoring/fli_writer.cpp:4: authoring may not include pack/ (#include <pack/data_pack.h>)]=]
    [=[src/authoring/fli_writer.cpp:5: authoring may not include platform/ (#include "platform/platform.h")]=]
    [=[src/authoring/fli_writer.cpp:6: authoring may not include show/ (#include "show/show.h")]=]
    [=[src/authoring/fli_writer.cpp:7: authoring may not include codecs/ (#include "../codecs/fli.h")]=])

Case(below-includes-authoring src/show/show.h "" [=[
#pragma once
#include "authoring/fli_writer.h"
]=] [=[src/show/show.h:2: show may not include authoring/ (#include "authoring/fli_writer.h")]=])

# Lines that would cut a CMake list where no line ends (an unbalanced
# bracket, semicolons) leave the numbers right and stay in the message.
Case(numbers-after-brackets src/platform/platform.h "" [=[
#pragma once
const char* Open = "[";
int a; int b;

#include "pack/data_pack.h"
int c[] = {1, 2};
const char* Close = "]]]";
#include <screen/video.h> // a; b [
]=] [=[src/platform/platform.h:5: platform may not include pack/ (#include "pack/data_pack.h")]=]
    [=[src/platform/platform.h:8: platform may not include screen/ (#include <screen/video.h> // a; b [)]=])

Case(crlf-lines src/music/music.h TRUE [=[
#pragma once

#include "platform/platform.h"
#include "codecs/formats.h"
]=] [=[src/music/music.h:4: music may not include codecs/ (#include "codecs/formats.h")]=])

Case(faults-in-two-files src/pack/pack.cpp "" [=[
#include "pack/data_pack.h"
#include "screen/video.h"
]=] [=[src/pack/pack.cpp:2: pack may not include screen/ (#include "screen/video.h")]=])
# (the second file is planted below, with the same tree)
set(root "${WORK}/faults-in-two-files")
Put("${root}" src/screen/draw.cpp "#include \"screen/video.h\"\n#include \"codecs/fli.h\"\n")
RunCheck("${root}")
string(FIND "${out}" "src/pack/pack.cpp:2: pack may not include screen/" first)
string(FIND "${out}" "src/screen/draw.cpp:2: screen may not include codecs/" second)
if(rc EQUAL 0 OR first EQUAL -1 OR second EQUAL -1)
  Fail(faults-in-two-files "not both files' faults said")
endif()

Case(unknown-layer src/gui/panel.cpp "" [=[
#include "show/show.h"
]=] [=[src/gui/panel.cpp: in src/gui/, which is no known layer]=])

Case(outside-layers src/host/loose.h "" [=[
#pragma once
]=] [=[src/host/loose.h: outside every layer folder (src/LAYER/ or src/host/LAYER/)]=])

list(REMOVE_DUPLICATES failures)
list(LENGTH failures failed)
if(failed)
  message(FATAL_ERROR "${failed} of ${count} cases of the include check failed: ${failures}")
endif()
message("all ${count} cases of the include check passed")
