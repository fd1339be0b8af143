# SPDX-License-Identifier: Apache-2.0
# The programs, their manual pages and the examples, installed beside the
# library (cmake --install), and the Debian packages of all of it (cpack, or
# `make package`). Included by the top-level CMakeLists.txt after the
# targets are defined, on every system but Windows (windows_package.cmake).
#
# Every file belongs to one of two install components: `programs` (the
# collector, the simulator, manual pages, examples and documentation) and
# `development` (the library, its header and package files). The Debian
# packages are one per component.
set(KV_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kv-client)

if(TARGET kv_client)
  install(TARGETS kv_client RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
endif()
if(TARGET agent_sim)
  install(TARGETS agent_sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
endif()
# Compressed, and naming the documentation folder of the prefix installed
# to (see install_manual_page.cmake).
foreach(page kv_client.1 agent_sim.1)
  install(CODE "set(KV_MANUAL_SOURCE \"${PROJECT_SOURCE_DIR}/man/${page}\")
                set(KV_MANUAL_WORK \"${PROJECT_BINARY_DIR}/man\")
                set(KV_MANUAL_DESTINATION \"${CMAKE_INSTALL_MANDIR}/man1\")
                set(KV_DOC_DIR \"${KV_DOC_DIR}\")
                include(\"${PROJECT_SOURCE_DIR}/cmake/install_manual_page.cmake\")"
          COMPONENT programs)
endforeach()
install(FILES README.md DESTINATION ${KV_DOC_DIR} COMPONENT programs)
install(DIRECTORY docs/ DESTINATION ${KV_DOC_DIR}/docs COMPONENT programs)
# The example installation with its scripts (modes kept), the demo's
# commands and the example provider; make_installation.sh makes a writable
# copy to run on. run_demo.sh runs from a build folder and stays out.
install(DIRECTORY examples/ DESTINATION ${KV_DOC_DIR}/examples USE_SOURCE_PERMISSIONS COMPONENT programs
        PATTERN run_demo.sh EXCLUDE)

set(CPACK_PACKAGE_NAME kv-client)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kv_client")
set(CPACK_STRIP_FILES ON)
include(cmake/debian_package.cmake)
include(CPack)
