@echo off
rem SPDX-License-Identifier: Apache-2.0
rem list_one_pkt.bat: the script behind a data request for the group
rem "Packet_References".
rem
rem Arguments: %1, the data request id, alone.
rem
rem Input: before it runs this script the collector writes the CONCAT value
rem of the agent's last "start Packet_References" request into the cache
rem file <cache folder>\pktref<id>.log, without a line end ("unknown" when
rem that start request had no CONCAT; an empty CONCAT is refused with result
rem 6 and the script does not run). Here CONCAT is family_uuid:epoch, a key
rem of the packet catalogue.
rem
rem Result: the same file, rewritten: one line a row, twelve fields
rem separated by ";", the rest of each catalogue line of the key after the
rem key's ";", byte for byte (empty fields stay, the first one too):
rem   path;source;kind;checksum;owner;size;modified;host;volume;state;note;ref_id
rem The collector keeps at most 1023;1023;5;32;256;12;64;50;50;50;1023;256
rem characters of the fields and adds a thirteenth value, "1". Whatever the
rem file holds when the script ends is read as the result: a script that
rem leaves the input untouched has its input read as rows.
rem
rem Exit status:
rem   0  done. When the file is gone (this script deletes it for "no
rem      packets") the collector answers with one row of twelve empty values
rem      and "2";
rem   other: answered with result 5, the file is deleted unread. Here 3 when
rem      the Korvane home, its catalogue or the Windows Script Host cannot be
rem      had, 4 when the input is missing or is not family_uuid:epoch.
rem
rem Text is data. CONCAT is whatever the agent sent: quotes, ampersands,
rem bars, percent signs, exclamation marks, carets, parentheses, ">" may
rem stand in it, as in the catalogue's paths. Neither reaches cmd: the
rem input and the catalogue are read and the rows written by
rem korvane_catalogue.js beside this file, which starts no program and
rem builds no command line (it says how). The id is the only text of the
rem agent's that this file touches, in its "set" line, inside double
rem quotes, where cmd reads none of the characters that the collector lets
rem through. System programs
rem are called by their full path (see get_epoch.bat).
setlocal DisableDelayedExpansion
set "korvane_request_id=%~1"
"%SystemRoot%\System32\cscript.exe" //nologo "%~dp0korvane_catalogue.js" list_one_pkt 1>&2
if errorlevel 105 exit /b 3
if not errorlevel 100 exit /b 3
set /a status=%errorlevel% - 100
exit /b %status%
