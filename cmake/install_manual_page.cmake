# SPDX-License-Identifier: Apache-2.0
# Installs one manual page, run at install time (install(CODE)) so that it
# knows the prefix actually installed to: the one of `cmake --install
# --prefix`, or /usr when the Debian package is staged. The page names the
# documentation folder as the package has it, /usr/share/doc/kv-client; the
# installed page names the folder this installation puts the documentation
# in. It is compressed with gzip -9n: no file name and no time stamp in the
# header, so that the same page always gives the same bytes.
# Inputs: KV_MANUAL_SOURCE (the roff page), KV_MANUAL_WORK (a folder of the
# build for the compressed page), KV_MANUAL_DESTINATION and KV_DOC_DIR
# (relative to the prefix).
find_program(KV_GZIP gzip REQUIRED)

file(READ "${KV_MANUAL_SOURCE}" page)
# In roff a path's hyphens are written \- so that they print as hyphens.
string(REPLACE "-" "\\-" installed_doc_dir "${CMAKE_INSTALL_PREFIX}/${KV_DOC_DIR}")
foreach(written IN ITEMS "/usr/share/doc/kv\\-client" "/usr/share/doc/kv-client")
  string(REPLACE "${written}" "${installed_doc_dir}" page "${page}")
endforeach()

get_filename_component(name "${KV_MANUAL_SOURCE}" NAME)
file(MAKE_DIRECTORY "${KV_MANUAL_WORK}")
file(WRITE "${KV_MANUAL_WORK}/${name}" "${page}")
execute_process(COMMAND "${KV_GZIP}" -9nf "${KV_MANUAL_WORK}/${name}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip -9n ${KV_MANUAL_WORK}/${name} failed: ${status}")
endif()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${KV_MANUAL_DESTINATION}" TYPE FILE
     FILES "${KV_MANUAL_WORK}/${name}.gz")
