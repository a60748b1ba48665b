# Writes THIRD-PARTY-NOTICES.html: every page library the program embeds
# (each package of the page's lock that is not a development tool, with the
# licence file it ships) and every system library it is built with (the
# copyright file of its Debian package).
#   cmake -DWEB_DIR=<web> -DSYSTEM_LIST=<system-libraries.txt> -DOUT=<file> -P notices.cmake
cmake_minimum_required(VERSION 3.20)

function(html_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One section: a heading with the component's name and version, its licence
# name when known, and the notice text as it stands.
function(add_section out name version licence text)
  html_escape(name "${name}")
  html_escape(version "${version}")
  html_escape(licence "${licence}")
  html_escape(text "${text}")
  set(section "<section>\n<h2>${name} ${version}</h2>\n")
  if(NOT licence STREQUAL "")
    string(APPEND section "<p>Licence: ${licence}</p>\n")
  endif()
  string(APPEND section "<pre>${text}</pre>\n</section>\n")
  set(${out} "${${out}}${section}" PARENT_SCOPE)
endfunction()

set(page "")
file(READ "${WEB_DIR}/package-lock.json" lock)
string(JSON packages GET "${lock}" packages)
string(JSON count LENGTH "${packages}")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON path MEMBER "${packages}" ${i})
  if(path STREQUAL "")
    continue()  # the page itself
  endif()
  string(JSON dev ERROR_VARIABLE no_dev GET "${packages}" "${path}" dev)
  if(dev STREQUAL "ON" OR dev STREQUAL "TRUE" OR dev STREQUAL "true")
    continue()
  endif()
  string(REGEX REPLACE "^.*node_modules/" "" name "${path}")
  string(JSON version ERROR_VARIABLE no_version GET "${packages}" "${path}" version)
  string(JSON licence ERROR_VARIABLE no_licence GET "${packages}" "${path}" license)
  if(no_licence)
    set(licence "")
  endif()
  file(GLOB files LIST_DIRECTORIES false
    "${WEB_DIR}/${path}/[Ll][Ii][Cc][Ee][Nn][CcSs][Ee]*"
    "${WEB_DIR}/${path}/[Nn][Oo][Tt][Ii][Cc][Ee]*")
  list(SORT files)
  if(NOT files)
    message(FATAL_ERROR "the page library ${name} ships no licence file in ${WEB_DIR}/${path}; run npm ci in web/")
  endif()
  set(text "")
  foreach(f IN LISTS files)
    file(READ "${f}" part)
    string(APPEND text "${part}\n")
  endforeach()
  add_section(page "${name}" "${version}" "${licence}" "${text}")
endforeach()
# The key-cap font is kept in the page's own folder, made from a system font.
file(READ "${WEB_DIR}/vendor/brisel-ui/fonts/LICENSE-BriselKeys.txt" text)
add_section(page "Brisel Keys" "1.0" "Bitstream Vera" "${text}")

set(system "")
file(STRINGS "${SYSTEM_LIST}" lines REGEX "^[^#].*[|]")
foreach(line IN LISTS lines)
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 0 name)
  list(GET fields 1 package)
  execute_process(COMMAND dpkg-query -W "-f=\${Version}" "${package}"
    OUTPUT_VARIABLE version ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(version "")
  endif()
  set(copyright "/usr/share/doc/${package}/copyright")
  if(EXISTS "${copyright}")
    file(READ "${copyright}" text)
  else()
    # Some minimal systems strip /usr/share/doc; the notice then says where it lives.
    set(text "The copyright and licence notice of ${name} is in the copyright file of the Debian package ${package}.")
  endif()
  add_section(system "${name}" "${version}" "" "${text}")
endforeach()

file(WRITE "${OUT}.tmp" "<!doctype html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>Third-party notices</title>
<style>body{font-family:sans-serif;max-width:60rem;margin:2rem auto;padding:0 1rem}pre{white-space:pre-wrap;font-size:.85rem}</style>
</head>
<body>
<h1>Third-party notices</h1>
<p>This program contains or links to the following components, each under its own licence.</p>
<h1>Page libraries</h1>
${page}<h1>System libraries</h1>
${system}</body>
</html>
")
file(RENAME "${OUT}.tmp" "${OUT}")
