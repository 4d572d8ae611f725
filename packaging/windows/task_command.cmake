# The command line of vexmor-log's Task Scheduler task, kept here alone: the
# task definition and the archive's README take it from here, and the
# archive's test compares both with it.
#
# The task starts vexmor-log.exe from the folder the README has the
# archive unpacked in; --run starts the vexmor.exe beside it.
set(VEXMOR_TASK_FOLDER [[C:\Program Files\Vexmor]])
set(VEXMOR_TASK_TEXTFILE
  [[C:\Program Files\windows_exporter\textfile_inputs\vexmor.prom]])
set(VEXMOR_TASK_COMMAND "${VEXMOR_TASK_FOLDER}\\vexmor-log.exe")
set(VEXMOR_TASK_ARGUMENTS
  "--run --seconds 10 --textfile \"${VEXMOR_TASK_TEXTFILE}\"")
