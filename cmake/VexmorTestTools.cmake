# The programs the tests and the package call, each found at configure time,
# so that a missing one stops the build with its name and the Debian package
# that holds it (tools/install-test-deps installs them all), instead of a test
# failing later for a reason of the machine's.

# vexmor_require_program(<variable> <program> <Debian package>)
function(vexmor_require_program variable program package)
  find_program(${variable} ${program})
  if(NOT ${variable})
    message(FATAL_ERROR "The tests need the program ${program}, from the "
      "Debian package ${package}: run tools/install-test-deps as root.")
  endif()
endfunction()

vexmor_require_program(VEXMOR_OBJDUMP_TOOL objdump binutils)
vexmor_require_program(VEXMOR_NM_TOOL nm binutils)
# The 32-bit probe program is assembled and linked by binutils as well.
vexmor_require_program(VEXMOR_AS_TOOL as binutils)
vexmor_require_program(VEXMOR_LD_TOOL ld binutils)
vexmor_require_program(VEXMOR_GROFF_TOOL groff groff-base)
# The Windows archive's Task Scheduler task is parsed.
vexmor_require_program(VEXMOR_XMLLINT_TOOL xmllint libxml2-utils)
vexmor_require_program(VEXMOR_DPKG_DEB_TOOL dpkg-deb dpkg)
# The package's dependencies: CPack runs dpkg-shlibdeps, which runs file.
vexmor_require_program(VEXMOR_DPKG_SHLIBDEPS_TOOL dpkg-shlibdeps dpkg-dev)
vexmor_require_program(VEXMOR_FILE_TOOL file file)
vexmor_require_program(VEXMOR_LINTIAN_TOOL lintian lintian)
vexmor_require_program(VEXMOR_LOCALEDEF_TOOL localedef libc-bin)
# vexmor-log's chart is rendered, and its pixels read.
vexmor_require_program(VEXMOR_RSVG_CONVERT_TOOL rsvg-convert librsvg2-bin)
vexmor_require_program(VEXMOR_PNGTOPNM_TOOL pngtopnm netpbm)
# The chart is rendered in the widest common sans-serif fonts: Debian's
# default, DejaVu Sans, and Liberation Sans (Arial's metrics).
foreach(font DejaVuSans:dejavu:fonts-dejavu-core
             LiberationSans-Regular:liberation2:fonts-liberation2)
  string(REPLACE ":" ";" font "${font}")
  list(GET font 0 file)
  list(GET font 1 folder)
  list(GET font 2 package)
  string(TOUPPER "VEXMOR_FONT_${folder}" variable)
  find_file(${variable} ${file}.ttf PATHS /usr/share/fonts/truetype/${folder}
    NO_DEFAULT_PATH)
  if(NOT ${variable})
    message(FATAL_ERROR "The tests need the font ${file}.ttf, from the "
      "Debian package ${package}: run tools/install-test-deps as root.")
  endif()
endforeach()
# The reader's tests unpack the runs saved in doc/runs.
vexmor_require_program(VEXMOR_GZIP_TOOL gzip gzip)

# localedef compiles the tests' locales from the sources in locales.
find_path(VEXMOR_LOCALE_SOURCES de_DE PATHS /usr/share/i18n/locales
  NO_DEFAULT_PATH)
if(NOT VEXMOR_LOCALE_SOURCES)
  message(FATAL_ERROR "The tests need the locale sources in "
    "/usr/share/i18n/locales, from the Debian package locales: run "
    "tools/install-test-deps as root.")
endif()

# vexmor-log's --textfile checked as Prometheus checks a metrics file, and
# read by the real exporter and server; the rules the package ships checked
# and tested.
vexmor_require_program(VEXMOR_PROMTOOL_TOOL promtool prometheus)
