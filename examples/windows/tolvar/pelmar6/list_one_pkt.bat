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
rem 6 and the script does not run). Here CONCAT is family_uuid:epoch.
rem
rem Result: the same file, rewritten: one line a row, twelve fields
rem separated by ";":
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
rem   other: answered with result 5, the file is deleted unread.
setlocal DisableDelayedExpansion
if "%~1"=="" (echo usage: %~nx0 ID 1>&2 & exit /b 4)
set "id=%~1"
call "%~dp0korvane_paths.bat"
if errorlevel 1 exit /b 3

set "cache_file=%CACHE_FOLDER%pktref%id%.log"
rem The input has no line end; "for /f" reads such a last line all the same.
set "key="
for /f "usebackq delims=" %%k in ("%cache_file%") do set "key=%%k"
set "epoch="
for /f "tokens=1,* delims=:" %%a in ("%key%") do set "epoch=%%b"
if not defined epoch (echo %~nx0: CONCAT "%key%" is not family_uuid:epoch 1>&2 & exit /b 4)

rem The rows go to a file of the script's own, which then replaces the
rem input; the line after the key is taken whole, so that empty fields stay.
set "rows=%cache_file%.%RANDOM%%RANDOM%.new"
type nul > "%rows%"
if not exist "%rows%" exit /b 3
for /f "usebackq eol=# tokens=1,* delims=;" %%a in ("%CATALOGUE%\packets.db") do (
  if "%%a"=="%key%" >>"%rows%" echo %%b
)
set size=0
for %%r in ("%rows%") do set size=%%~zr
if %size%==0 goto none
move /y "%rows%" "%cache_file%" >nul
if exist "%rows%" (del "%rows%" & exit /b 3)
exit /b 0
:none
del "%rows%" "%cache_file%"
exit /b 0
