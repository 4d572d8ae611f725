# The command line of vexmor-log's Task Scheduler task, kept here alone: the
# task definition and the archive's README take it from here, and the
# archive's test compares both with it.
#
# The task runs the pipeline of README.txt in cmd.exe (/d: no AutoRun
# commands; /s /c: its outer quotes are stripped, the rest run as written)
# from the folder the README has the archive unpacked in. --run is not yet
# available on Windows; once it is, the command becomes
# vexmor-log.exe --run --seconds 10 --textfile "...".
set(VEXMOR_TASK_FOLDER [[C:\Program Files\Vexmor]])
set(VEXMOR_TASK_TEXTFILE
  [[C:\Program Files\windows_exporter\textfile_inputs\vexmor.prom]])
set(VEXMOR_TASK_COMMAND cmd.exe)
set(VEXMOR_TASK_ARGUMENTS
  "/d /s /c \"vexmor.exe | vexmor-log.exe --seconds 10 --textfile \"${VEXMOR_TASK_TEXTFILE}\"\"")
