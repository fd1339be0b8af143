# SPDX-License-Identifier: Apache-2.0
# Run by ctest with -P; every step that fails ends the script with an error.
# Besides the library: the programs, manual pages and examples that
# cmake --install puts beside it.
# Inputs: BUILD_DIR SOURCE_DIR WORK_DIR CXX GENERATOR PKG_CONFIG LOOPBACK_AGENT
# EXTRA_FLAGS, and for a cross build EXE (the programs' suffix), TOOLCHAIN
# and EMULATOR (which runs the programs built).
cmake_minimum_required(VERSION 3.18)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
# On Windows the layout of the zip (windows_package.cmake): the manual as
# text, the batch scripts and their JScript helper; elsewhere compressed
# manual pages and the examples among the documentation.
if(EXE)
  set(manual_pages doc/kv_client.txt doc/agent_sim.txt)
  set(documents README.txt LICENSE.txt demo.cmd examples/demo.cmds examples/korvane.reg
                examples/tolvar/pelmar6/get_one_epoch.bat examples/tolvar/pelmar6/korvane_catalogue.js
                examples/korvane/var/lib/epochs.db
                examples/provider/example_provider.cpp)
else()
  set(manual_pages share/man/man1/kv_client.1.gz share/man/man1/agent_sim.1.gz)
  set(documents share/doc/kv-client/README.md share/doc/kv-client/examples/demo.cmds
                share/doc/kv-client/examples/installation/tolvar/pelmar6/get_one_epoch
                share/doc/kv-client/examples/provider/example_provider.cpp)
endif()
foreach(installed lib/libcpci.a include/cpci/cpci.h include/cpci/xml/request_info.h
                  lib/cmake/cpci/cpciConfig.cmake lib/pkgconfig/cpci.pc
                  bin/kv_client${EXE} bin/agent_sim${EXE} ${manual_pages} ${documents})
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
# The installed programs run, and the example scripts keep their modes
# (Windows has no execute bit).
run(${EMULATOR} ${prefix}/bin/kv_client${EXE} --version)
run(${EMULATOR} ${prefix}/bin/agent_sim${EXE} --help)
if(NOT EXE)
  # The manual pages name the documentation folder of this prefix, and
  # every installed path they name is there.
  string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" prefix_pattern "${prefix}")
  foreach(page IN LISTS manual_pages)
    run(gzip -dc ${prefix}/${page})
    string(REPLACE "\\-" "-" text "${run_output}")
    if(NOT text MATCHES "${prefix_pattern}/share/doc/kv-client/" OR text MATCHES "/usr/share/doc")
      message(FATAL_ERROR "${page} does not name ${prefix}/share/doc/kv-client/ alone:\n${text}")
    endif()
    string(REGEX MATCHALL "${prefix_pattern}/[^ \n]*[^ \n,.)]" named "${text}")
    foreach(path IN LISTS named)
      if(NOT EXISTS ${path})
        message(FATAL_ERROR "${page} names ${path}, which is not installed")
      endif()
    endforeach()
  endforeach()
  file(GLOB_RECURSE example_scripts ${prefix}/share/doc/kv-client/examples/installation/tolvar/pelmar6/get_*)
  foreach(script IN LISTS example_scripts)
    execute_process(COMMAND test -x ${script} RESULT_VARIABLE not_executable)
    if(not_executable)
      message(FATAL_ERROR "installed without its execute bit: ${script}")
    endif()
  endforeach()
endif()

# The example provider, a standalone project, through find_package(cpci),
# in one session with the loopback agent.
# A Windows program is linked statically, or it needs the compiler's DLLs.
set(link_flags "${EXTRA_FLAGS}")
if(TOOLCHAIN)
  set(compiler -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_FIND_ROOT_PATH=${prefix})
  string(APPEND link_flags " -static")
else()
  set(compiler -DCMAKE_CXX_COMPILER=${CXX})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/provider -B ${WORK_DIR}/provider -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} ${compiler}
    "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${link_flags}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/provider)
run(${EMULATOR} ${LOOPBACK_AGENT} ${WORK_DIR}/provider/example_provider${EXE})

# A one-file program through cpci.pc; it reads a configuration property
# from its environment through the installed library.
file(WRITE ${WORK_DIR}/pc_program.cpp [=[
#include <cpci/cpci.h>

#include <cstdio>
#include <cstring>

int main() {
  const char* value = cp_GetConfigurationProperty("KV_PACKAGE_PROBE");
  std::printf("KV_PACKAGE_PROBE=%s\n", value != nullptr ? value : "(unset)");
  return value != nullptr && std::strcmp(value, "installed") == 0 ? 0 : 1;
}
]=])
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(${PKG_CONFIG} --cflags --libs cpci)
separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
separate_arguments(extra_flags UNIX_COMMAND "${EXTRA_FLAGS}")
if(EXE)
  list(APPEND extra_flags -static)
endif()
run(${CXX} -std=c++17 ${extra_flags} ${WORK_DIR}/pc_program.cpp ${pc_flags} -o ${WORK_DIR}/pc_program${EXE})
run(${CMAKE_COMMAND} -E env KV_PACKAGE_PROBE=installed ${EMULATOR} ${WORK_DIR}/pc_program${EXE})
message(STATUS "${run_output}")
