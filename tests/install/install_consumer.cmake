# SPDX-License-Identifier: LGPL-2.1-or-later
# Installs the build into a fresh prefix, builds the consumer against it with
# find_package and with pkg-config, and runs both, and the installed tool, on
# the virtual camera.
cmake_minimum_required(VERSION 3.25)
# Arguments: -DBUILD_DIR -DWORK_DIR -DCONSUMER_DIR -DVCAM_RUN -DC_COMPILER
#            -DSANITIZE (may be empty) -DLIBDIR (relative library folder)
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${result}): ${command}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(file ${LIBDIR}/libornis64.so ${LIBDIR}/libornis64.so.1 include/ornis64.h
             ${LIBDIR}/pkgconfig/ornis64.pc ${LIBDIR}/cmake/ornis64/ornis64Config.cmake
             ${LIBDIR}/cmake/ornis64/ornis64ConfigVersion.cmake
             lib/udev/rules.d/70-ornis64.rules)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(READ_SYMLINK ${prefix}/${LIBDIR}/libornis64.so soname_link)
if(NOT soname_link STREQUAL "libornis64.so.1")
  message(FATAL_ERROR "libornis64.so points to '${soname_link}', not to the SONAME libornis64.so.1")
endif()
file(STRINGS ${prefix}/${LIBDIR}/pkgconfig/ornis64.pc requires REGEX "^Requires.private:")
if(NOT requires STREQUAL "Requires.private: libusb-1.0")
  message(FATAL_ERROR "ornis64.pc: '${requires}'")
endif()

set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE}")
endif()

# 1. find_package
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/with-cmake
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_C_FLAGS=${flags} -DCMAKE_EXE_LINKER_FLAGS=${flags})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/with-cmake)

# 2. pkg-config, as a Makefile would call it
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run(pkg-config --cflags --libs ornis64)
string(STRIP "${out}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(sanitize_flags UNIX_COMMAND "${flags}")
file(MAKE_DIRECTORY ${WORK_DIR}/with-pkg-config)
run(${C_COMPILER} ${sanitize_flags} ${CONSUMER_DIR}/consumer.c ${pc_flags}
    -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK_DIR}/with-pkg-config/consumer)

foreach(program ${WORK_DIR}/with-cmake/consumer ${WORK_DIR}/with-pkg-config/consumer)
  run(${VCAM_RUN} ${program})
  if(NOT out MATCHES "libornis64 0102, 1 camera\\(s\\)\nsensor [^,]+, [0-9]+ pixels: SUCCESS\n")
    message(FATAL_ERROR "${program} printed:\n${out}")
  endif()
endforeach()

if(EXISTS ${prefix}/bin/ornis64)
  run(${VCAM_RUN} ${prefix}/bin/ornis64 list)
endif()
message(STATUS "installed tree works with find_package and pkg-config")
