# The Windows archive's README.txt refers only to sections it holds: the
# text is made here as the archive's build makes it (README.txt.in with
# vexmor-log's manual rendered into it), and every reference to a section,
# "see TITLE" with the title in capitals or `section "Title"`, must name a
# heading of that text: a line underlined with - or = (the README's own),
# or an unindented line in capitals (the manual's).
#   cmake -DPROJECT_SOURCE_DIR=... -DPROJECT_BINARY_DIR=SCRATCH
#         -DPROJECT_VERSION=... -DVEXMOR_RELEASE_DAY=...
#         [-DVEXMOR_README_TEMPLATE=...] -P windows_readme_sections_test.cmake
# VEXMOR_README_TEMPLATE (packaging/windows/README.txt.in by default) lets
# the test's own check be tried on a template that should fail.

cmake_minimum_required(VERSION 3.25)

foreach(value PROJECT_SOURCE_DIR PROJECT_BINARY_DIR PROJECT_VERSION
    VEXMOR_RELEASE_DAY)
  if(NOT ${value})
    message(FATAL_ERROR "windows_readme_sections_test: -D${value}= is missing")
  endif()
endforeach()
if(NOT VEXMOR_README_TEMPLATE)
  set(VEXMOR_README_TEMPLATE
    ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in)
endif()

file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
include(${PROJECT_SOURCE_DIR}/packaging/windows/task_command.cmake)
include(${PROJECT_SOURCE_DIR}/cmake/VexmorWindowsManual.cmake)
vexmor_windows_manual(VEXMOR_LOG_MANUAL)
set(VEXMOR_WINDOWS_BITS 64)
file(READ ${VEXMOR_README_TEMPLATE} template)
string(CONFIGURE "${template}" readme @ONLY)

# The headings. A list's elements hold no ";" and no unmatched bracket:
# those are kept out of the lines, which are only compared.
string(REPLACE ";" "," readme "${readme}")
string(REPLACE "[" "(" readme "${readme}")
string(REPLACE "]" ")" readme "${readme}")
string(REPLACE "\n" ";" lines "${readme}")
set(headings "")
set(previous "")
foreach(line IN LISTS lines)
  if(line MATCHES "^(-+|=+)$" AND NOT previous STREQUAL "")
    list(APPEND headings "${previous}")
  elseif(line MATCHES "^[A-Z][A-Z ]*[A-Z]$")
    list(APPEND headings "${line}")
  endif()
  set(previous "${line}")
endforeach()
list(LENGTH headings count)
if(count LESS 5)
  message(FATAL_ERROR "found only ${count} headings in README.txt: "
    "${headings}")
endif()

# The references, in the text with its lines joined (a title may be
# wrapped), each word of a title in capitals.
string(REGEX REPLACE "[ \n]+" " " flat "${readme}")
set(caps "[A-Z][A-Z]+( [A-Z][A-Z]+)*")
# A file's name (LICENSE.txt) is no title.
string(REGEX MATCHALL "[Ss]ee ${caps}([^A-Za-z0-9_.]|\\.[^A-Za-z]|\\.?$)"
  seen "${flat}")
string(REGEX MATCHALL "section \"[^\"]+\"" quoted "${flat}")
set(missing "")
set(references 0)
foreach(reference IN LISTS seen quoted)
  if(reference MATCHES "^section \"(.+)\"$")
    set(title "${CMAKE_MATCH_1}")
  else()
    string(REGEX MATCH "${caps}" title "${reference}")
  endif()
  math(EXPR references "${references} + 1")
  if(NOT title IN_LIST headings)
    list(APPEND missing "${title}")
  endif()
endforeach()
if(missing)
  list(REMOVE_DUPLICATES missing)
  list(JOIN missing "\", \"" missing)
  list(JOIN headings "\", \"" held)
  message(FATAL_ERROR "README.txt refers to sections it does not hold: "
    "\"${missing}\"; it holds \"${held}\"")
endif()
if(references EQUAL 0)
  message(FATAL_ERROR "found no reference to a section in README.txt: "
    "the patterns no longer match its text")
endif()
message(STATUS "README.txt: ${references} references, each to one of its "
  "${count} headings")
