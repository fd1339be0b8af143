# SPDX-License-Identifier: Apache-2.0
# kv_add_version_resource(target description): links a version resource
# into the Windows program `target`, built with windres from version.rc.in:
# the project's version as FileVersion and ProductVersion (also as the four
# numbers Windows compares), its name as CompanyName and ProductName, and
# `description` as FileDescription. Needs the RC language enabled.
set(KV_COMPANY_NAME "The kv_client project")
set(KV_PRODUCT_NAME "kv_client")
set(KV_VERSION_NUMBERS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")

function(kv_add_version_resource target description)
  set(KV_PROGRAM ${target})
  set(KV_FILE_DESCRIPTION ${description})
  set(resource ${PROJECT_BINARY_DIR}/version/${target}.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${resource} @ONLY)
  add_library(${target}_version OBJECT ${resource})
  target_link_libraries(${target} PRIVATE ${target}_version)
endfunction()
