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
rem
rem Agent text. CONCAT is whatever the agent sent: quotes, ampersands,
rem bars, percent signs, exclamation marks, carets, parentheses, ">" may
rem stand in it, and cmd runs such characters as commands in any line it
rem reads them in, as a percent, exclamation or for variable alike. So this
rem script never reads the input into a variable or a command line: it
rem hands the file to find.exe, and a catalogue key that the input holds and
rem that is exactly as long as the input (in bytes) is the input. The id is
rem a quoted argument, which the collector never gives a double quote, a
rem percent sign or a line end; it is used only inside double quotes, where
rem cmd reads none of its other characters. System programs are called by
rem their full path (see korvane_paths.bat).
setlocal DisableDelayedExpansion
if "%~1"=="" (echo usage: %~nx0 ID 1>&2 & exit /b 4)
set "id=%~1"
call "%~dp0korvane_paths.bat"
if errorlevel 1 exit /b 3
set "find=%SystemRoot%\System32\find.exe"

set "cache_file=%CACHE_FOLDER%pktref%id%.log"
if not exist "%cache_file%" (echo %~nx0: no input in "%cache_file%" 1>&2 & exit /b 4)
"%find%" ":" < "%cache_file%" >nul
if errorlevel 1 (
  echo %~nx0: the CONCAT in "%cache_file%" is not family_uuid:epoch 1>&2
  exit /b 4
)
for %%f in ("%cache_file%") do set "input_bytes=%%~zf"

rem The rows go to a file of the script's own, which then replaces the
rem input; the line after the key is taken whole, so that empty fields stay.
set "rows=%cache_file%.%RANDOM%%RANDOM%.new"
set "probe=%cache_file%.%RANDOM%%RANDOM%.key"
type nul > "%rows%"
if not exist "%rows%" exit /b 3
set "previous_key="
set "found=0"
for /f "usebackq eol=# tokens=1,* delims=;" %%a in ("%CATALOGUE%\packets.db") do (
  set "key=%%a"
  set "row=%%b"
  call :row
)
if exist "%probe%" del "%probe%"
if %found%==0 goto none
move /y "%rows%" "%cache_file%" >nul
if exist "%rows%" (del "%rows%" & exit /b 3)
exit /b 0
:none
del "%rows%" "%cache_file%"
exit /b 0

rem One line of the catalogue: its key and the twelve fields after it. The
rem lines of one key follow each other, so a key is compared once.
:row
if not "%key%"=="%previous_key%" call :compare_key
if %key_matches%==0 exit /b 0
>>"%rows%" echo %row%
set /a found+=1
exit /b 0

rem Whether the input is the key: the key, written without a line end, is as
rem long as the input, and find.exe finds it there.
:compare_key
set "previous_key=%key%"
set "key_matches=0"
<nul set /p "=%key%" > "%probe%"
for %%p in ("%probe%") do if not "%%~zp"=="%input_bytes%" exit /b 0
"%find%" "%key%" < "%cache_file%" >nul
if not errorlevel 1 set "key_matches=1"
exit /b 0
