@echo off
rem SPDX-License-Identifier: Apache-2.0
rem get_epoch.bat: the script behind a data request for the group
rem "Epoch_All".
rem
rem Arguments: %1, the data request id, alone. The group needs no start
rem request values.
rem
rem Result: the cache file <cache folder>\epoch<id>.log, one line a row,
rem twelve fields separated by ";":
rem   family_uuid;family_name;epoch;previous_epoch;packets;errors;status;
rem   started;ended;label;description;row_kind
rem The collector keeps at most 256;256;12;12;5;5;5;50;50;50;128;1
rem characters of the fields. row_kind is "1" for an epoch; the collector
rem itself sends "2" there for "no epochs".
rem
rem Exit status:
rem   0  the cache file is written (an empty file gives a response without
rem      rows);
rem   1  there are no epochs at all: write nothing; the collector answers with
rem      one row of eleven empty values and "2", and deletes a file left
rem      behind;
rem   other: answered with result 5. Exiting 0 without a file gives result 1.
rem   Here 3 when the Korvane home, its catalogue or the Windows Script Host
rem   cannot be had, 4 without an id.
rem
rem Text is data. The catalogue is read and the rows written by
rem korvane_catalogue.js beside this file, which starts no program and
rem builds no command line (it says how): no text of the catalogue or the
rem registry ever reaches cmd. The id is the one text of the agent's that
rem this file touches, in its "set" line, inside double quotes: the
rem collector puts each argument in double quotes and never gives a batch
rem file one that holds a double quote, a percent sign or a line end, so
rem inside double quotes cmd reads none of its characters. System programs
rem are called by their full path: cmd looks for a program in the current
rem folder before PATH, and that is whatever folder the agent started the
rem collector in.
setlocal DisableDelayedExpansion
set "korvane_request_id=%~1"
"%SystemRoot%\System32\cscript.exe" //nologo "%~dp0korvane_catalogue.js" get_epoch 1>&2
if errorlevel 105 exit /b 3
if not errorlevel 100 exit /b 3
set /a status=%errorlevel% - 100
exit /b %status%
