@echo off
rem SPDX-License-Identifier: Apache-2.0
rem get_one_epoch.bat: the script behind a data request for the group
rem "Epoch".
rem
rem Arguments, always three, each as the agent sent it in double quotes
rem (%~1 is the value itself; the collector refuses to run a batch file with
rem a value that holds '"', '%', a carriage return or a line feed, and
rem answers result 6):
rem   %1  the data request id. The cache file is named after it.
rem   %2  FAMUUID from the agent's last "start Epoch" request: at least 32
rem       characters (the collector answers result 6 without running this
rem       script otherwise), cut to 50.
rem   %3  REPUUID from the same start request, cut to 50; "unknown" when
rem       the start request had none.
rem
rem Result: the cache file <cache folder>\epochdp<id>.log, one line a row,
rem nine fields separated by ";":
rem   family_uuid;replica_uuid;epoch;packets;errors;status;started;ended;label
rem The collector keeps at most 256;256;12;5;5;5;50;50;50 characters of the
rem fields, drops the line's carriage return and line feed, passes over
rem lines without any ";", reads the file and deletes it.
rem
rem Exit status: 0 when the cache file is written (an empty file gives a
rem response without rows). Any other status is answered with result 5 and
rem the collector deletes a file left behind unread; exiting 0 without
rem writing the file is answered with result 1. Here 3 when the Korvane
rem home, its catalogue or the Windows Script Host cannot be had, 4 without
rem an id or FAMUUID.
rem
rem Text is data. The catalogue is read and the rows written by
rem korvane_catalogue.js beside this file, which starts no program and
rem builds no command line (it says how): no text of the catalogue or the
rem registry ever reaches cmd. The agent's three values are the only text
rem that this file touches, in its "set" lines, inside double quotes, where
rem cmd reads none of the characters that the collector lets through. System programs are called
rem by their full path (see get_epoch.bat).
setlocal DisableDelayedExpansion
set "korvane_request_id=%~1"
set "korvane_famuuid=%~2"
set "korvane_repuuid=%~3"
"%SystemRoot%\System32\cscript.exe" //nologo "%~dp0korvane_catalogue.js" get_one_epoch 1>&2
if errorlevel 105 exit /b 3
if not errorlevel 100 exit /b 3
set /a status=%errorlevel% - 100
exit /b %status%
