# vexmor-log's manual for the Windows archive's README: the manual page
# rendered by groff as plain ASCII text at configure time. Two builds of one
# commit give the same text: groff is given the line length, and the page's
# only date is the release day.

# The whole manual, --run's accounts included (Windows fills them too); the
# sparkline's blocks become the ASCII characters vexmor-log draws them with
# outside a UTF-8 locale, lowest first.
set(VEXMOR_MANUAL_ASCII_BLOCKS "." ":" "-" "=" "+" "*" "#" "@")

# vexmor_windows_manual(<variable>): sets <variable> to the text, its lines
# ended by LF, without the page's header and footer lines.
function(vexmor_windows_manual variable)
  find_program(VEXMOR_GROFF_TOOL groff)
  if(NOT VEXMOR_GROFF_TOOL)
    message(FATAL_ERROR "The Windows archive's README needs groff, from "
      "the Debian package groff-base: run tools/install-test-deps as root.")
  endif()
  set(page ${PROJECT_SOURCE_DIR}/doc/vexmor-log.1.in)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page})
  file(READ ${page} roff)
  string(CONFIGURE "${roff}" roff @ONLY)

  set(code 1)
  foreach(block IN LISTS VEXMOR_MANUAL_ASCII_BLOCKS)
    string(REPLACE "\\[u258${code}]" "${block}" roff "${roff}")
    math(EXPR code "${code} + 1")
  endforeach()

  set(source ${PROJECT_BINARY_DIR}/packaging/vexmor-log-windows.1)
  file(WRITE ${source} "${roff}")
  # -P-cbou: plain characters, no overstriking for bold or underlining.
  execute_process(
    COMMAND ${VEXMOR_GROFF_TOOL} -man -Tascii -ww -rLL=76n -P-cbou ${source}
    OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE failed)
  if(failed OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff could not render ${source}:\n${warnings}")
  endif()
  # Without the first line (the page's name) and the last (version, date).
  string(STRIP "${text}" text)
  string(FIND "${text}" "\n" first_end)
  string(FIND "${text}" "\n" last_start REVERSE)
  math(EXPR length "${last_start} - ${first_end}")
  string(SUBSTRING "${text}" ${first_end} ${length} text)
  string(STRIP "${text}" text)
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()
