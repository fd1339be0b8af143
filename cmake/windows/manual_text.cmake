# SPDX-License-Identifier: Apache-2.0
# cmake -DGROFF=<groff> -DPAGE=<page.1> -DTEXT=<page.txt> -P manual_text.cmake
# Formats the manual page PAGE as plain ASCII text with CRLF line ends, for
# readers on Windows: no backspace overstriking for bold and underline, no
# terminal escapes.
execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-o -P-u ${PAGE}
                OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff could not format ${PAGE} (${status}): ${warnings}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
