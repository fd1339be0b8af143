@echo off
rem SPDX-License-Identifier: Apache-2.0
rem get_epoch.bat: the script behind a data request for the group
rem "Epoch_All".
rem
rem Arguments: %1, the data request id, alone (%~1 without the quotes that
rem the collector puts around every argument of a batch file). The group
rem needs no start request values.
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
rem
rem Agent text. The arguments are the agent's: the collector puts each in
rem double quotes and never gives a batch file one that holds a double
rem quote, a percent sign or a line end, so inside double quotes cmd reads
rem none of their characters. This script uses them only inside double
rem quotes, with delayed expansion off: never bare in a command line, never
rem in a "call" line (which reads a line twice). System programs are called
rem by their full path (see korvane_paths.bat).
setlocal DisableDelayedExpansion
if "%~1"=="" (echo usage: %~nx0 ID 1>&2 & exit /b 4)
set "id=%~1"
call "%~dp0korvane_paths.bat"
if errorlevel 1 exit /b 3
if not exist "%CATALOGUE%\epochs.db" exit /b 3
set epochs=0
for /f "usebackq eol=# delims=" %%l in ("%CATALOGUE%\epochs.db") do set /a epochs+=1 >nul
if %epochs%==0 exit /b 1

rem The rows go to a file of the script's own, which then takes the cache
rem file's name.
set "cache_file=%CACHE_FOLDER%epoch%id%.log"
set "family="
set "epoch="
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
rem packets;errors;status;started;ended;label, as the row of its epoch. Each
rem field becomes one quoted argument of :fields, empty ones included (for /f
rem would run two separators together). The previous epoch is the one of the
rem line before, when it is of the same family.
:row
call :fields "%line:;=" "%"
exit /b 0
:fields
set "previous="
if "%~1"=="%family%" set "previous=%epoch%"
set "family=%~1"
set "epoch=%~3"
set "row=%~1;%~2;%~3;%previous%;%~5;%~6;%~7;%~8;%~9"
set "description=family %~2, replica %~4"
shift
>>"%rows%" echo %row%;%~9;%description%;1
exit /b 0
