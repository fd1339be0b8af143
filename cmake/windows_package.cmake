# SPDX-License-Identifier: Apache-2.0
# The Windows build's install layout and its zip (cpack, or `make
# windows-package`): what a Windows administrator unpacks. Beside the library
# (lib\, include\, installed by the top-level CMakeLists.txt):
#   README.txt, LICENSE.txt   CRLF text that Notepad shows as it should
#   demo.cmd                  a whole agent session on a copy of the examples
#   bin\                      kv_client.exe and agent_sim.exe, linked
#                             statically: nothing else is needed beside them
#   doc\                      the manual pages as plain text
#   examples\                 the batch scripts (tolvar\pelmar6\), the Korvane
#                             home with its catalogue (korvane\), korvane.reg,
#                             the demo's commands and the example provider
# No shell script and no roff source goes in. The files are of the install
# components `programs` and `development` (see packaging.cmake); the zip
# holds both. Included by the top-level CMakeLists.txt after the targets
# are defined.
set(KV_WINDOWS_SOURCE ${PROJECT_SOURCE_DIR}/examples/windows)
set(KV_WINDOWS_TEXT ${PROJECT_BINARY_DIR}/windows_text)

install(TARGETS kv_client agent_sim RUNTIME DESTINATION bin COMPONENT programs)

# Text files with CRLF line ends; README.txt names the version.
configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/README.txt.in ${KV_WINDOWS_TEXT}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${KV_WINDOWS_TEXT}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${KV_WINDOWS_TEXT}/README.txt ${KV_WINDOWS_TEXT}/LICENSE.txt ${KV_WINDOWS_SOURCE}/demo.cmd
        DESTINATION . COMPONENT programs)

# The manual pages, formatted from their roff source by groff at build time.
find_program(KV_GROFF groff REQUIRED)
set(KV_MANUAL_TEXTS)
foreach(page kv_client agent_sim)
  set(text ${KV_WINDOWS_TEXT}/${page}.txt)
  add_custom_command(OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${KV_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/man/${page}.1 -DTEXT=${text}
            -P ${PROJECT_SOURCE_DIR}/cmake/windows/manual_text.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1 ${PROJECT_SOURCE_DIR}/cmake/windows/manual_text.cmake
    COMMENT "Formatting the manual page ${page}(1) as text")
  list(APPEND KV_MANUAL_TEXTS ${text})
endforeach()
add_custom_target(kv_manual_texts ALL DEPENDS ${KV_MANUAL_TEXTS})
install(FILES ${KV_MANUAL_TEXTS} DESTINATION doc COMPONENT programs)

install(DIRECTORY ${KV_WINDOWS_SOURCE}/tolvar ${PROJECT_SOURCE_DIR}/examples/installation/korvane
        ${PROJECT_SOURCE_DIR}/examples/provider DESTINATION examples COMPONENT programs)
install(FILES ${KV_WINDOWS_SOURCE}/korvane.reg ${PROJECT_SOURCE_DIR}/examples/demo.cmds DESTINATION examples
        COMPONENT programs)

set(CPACK_PACKAGE_NAME kv-client)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kv_client")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ZIP)
include(CPack)
