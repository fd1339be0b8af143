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
rem writing the file is answered with result 1.
rem
rem Agent text. The arguments are the agent's: the collector puts each in
rem double quotes and never gives a batch file one that holds a double
rem quote, a percent sign or a line end, so inside double quotes cmd reads
rem none of their characters. This script uses them only inside double
rem quotes, with delayed expansion off: never bare in a command line, never
rem in a "call" line (which reads a line twice). System programs are called
rem by their full path (see korvane_paths.bat).
setlocal DisableDelayedExpansion
if "%~3"=="" (echo usage: %~nx0 ID FAMUUID REPUUID 1>&2 & exit /b 4)
set "id=%~1"
set "family=%~2"
set "replica=%~3"
call "%~dp0korvane_paths.bat"
if errorlevel 1 exit /b 3
if not exist "%CATALOGUE%\epochs.db" exit /b 3

set "cache_file=%CACHE_FOLDER%epochdp%id%.log"
set "rows=%cache_file%.%RANDOM%%RANDOM%.new"
type nul > "%rows%"
if not exist "%rows%" exit /b 3
for /f "usebackq eol=# delims=" %%l in ("%CATALOGUE%\epochs.db") do (
  set "line=%%l"
  call :row
)
move /y "%rows%" "%cache_file%" >nul
if exist "%rows%" (del "%rows%" & exit /b 3)
exit /b 0

rem One line of the catalogue, family_uuid;family_name;epoch;replica_uuid;
rem packets;errors;status;started;ended;label, as a row when it is an epoch
rem of the family, and of the replica when the agent named one. Each field
rem becomes one quoted argument of :fields, empty ones included.
:row
call :fields "%line:;=" "%"
exit /b 0
:fields
if not "%~1"=="%family%" exit /b 0
if not "%replica%"=="unknown" if not "%~4"=="%replica%" exit /b 0
set "row=%~1;%~4;%~3;%~5;%~6;%~7;%~8;%~9"
shift
>>"%rows%" echo %row%;%~9
exit /b 0
