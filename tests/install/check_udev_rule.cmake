# SPDX-License-Identifier: LGPL-2.1-or-later
# Checks the generated udev rule: well-formed keys, the camera's IDs from the
# public header, access through the uaccess tag only, and a file name that
# sorts before 73-seat-late.rules (which acts on the tag). Runs
# `udevadm verify` as well when the installed udev has it.
cmake_minimum_required(VERSION 3.25)
# Arguments: -DRULE=<rule file> -DHEADER=<ornis64.h>
function(fail message)
  message(FATAL_ERROR "${RULE}: ${message}")
endfunction()

get_filename_component(name ${RULE} NAME)
if(NOT name STRLESS "73-seat-late.rules")
  fail("the name must sort before 73-seat-late.rules")
endif()

file(STRINGS ${HEADER} header_ids REGEX "^#define LS_USB_(VENDOR|PRODUCT)_ID ")
foreach(line IN LISTS header_ids)
  if(line MATCHES "^#define LS_USB_(VENDOR|PRODUCT)_ID +0x([0-9A-Fa-f]+)")
    string(TOLOWER ${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
  endif()
endforeach()

file(STRINGS ${RULE} lines)
set(rules 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  math(EXPR rules "${rules} + 1")
  # Every key: NAME or NAME{attribute}, an operator, a quoted value; keys
  # joined by ", " and nothing else on the line.
  string(REGEX MATCHALL "[A-Z_]+({[A-Za-z_]+})?(==|!=|\\+=|-=|:=|=)\"[^\"]*\"" keys "${line}")
  list(JOIN keys ", " rebuilt)
  if(NOT rebuilt STREQUAL line)
    fail("malformed line: ${line}")
  endif()
  foreach(wanted "SUBSYSTEM==\"usb\"" "ATTR{idVendor}==\"${VENDOR}\""
                 "ATTR{idProduct}==\"${PRODUCT}\"" "TAG+=\"uaccess\"")
    if(NOT wanted IN_LIST keys)
      fail("missing ${wanted} in: ${line}")
    endif()
  endforeach()
  foreach(key IN LISTS keys)
    if(key MATCHES "^(MODE|GROUP|OWNER)")
      fail("access must come from the uaccess tag, not ${key}")
    endif()
  endforeach()
endforeach()
if(NOT rules EQUAL 1)
  fail("expected one rule, found ${rules}")
endif()

find_program(UDEVADM udevadm PATHS /usr/bin /bin /sbin /usr/sbin)
if(UDEVADM)
  execute_process(COMMAND ${UDEVADM} verify --help RESULT_VARIABLE no_verify OUTPUT_QUIET ERROR_QUIET)
  if(no_verify EQUAL 0)
    execute_process(COMMAND ${UDEVADM} verify ${RULE} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      fail("udevadm verify failed")
    endif()
  else()
    message(STATUS "udevadm has no verify command; checked the rule's form only")
  endif()
endif()
