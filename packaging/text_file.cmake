# One text file of the sources as a package holds it, run at install time:
#   cmake -DSOURCE=FILE -DROOT=SOURCE_TREE -DOUTPUT=FILE [-DSUFFIX=.txt] [-DCRLF=ON]
#         [-DLINKS=OFF] -P text_file.cmake
# The documents a package ships are README.md, CHANGELOG.md and docs/*.md, under the same
# relative paths (with SUFFIX for .md where the package renames them, as the Windows zip
# does, whose users open .txt files). A Markdown link to one of them is pointed at its
# packaged name; a link to a file no package ships keeps its text, marked as a file of the
# sources, so that no link in a package leads nowhere. CRLF gives Windows line ends.
cmake_minimum_required(VERSION 3.20)

# The packaged path of a path of the source tree, or "" when packages do not ship it.
function(packaged_path path out)
  if(path MATCHES "^(README|CHANGELOG)\\.md$" OR path MATCHES "^docs/[^/]+\\.md$")
    if(SUFFIX)
      string(REGEX REPLACE "\\.md$" "${SUFFIX}" path "${path}")
    endif()
    set(${out} "${path}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(READ "${SOURCE}" content)
string(REPLACE "\r\n" "\n" content "${content}")

if(NOT DEFINED LINKS OR LINKS)
  file(RELATIVE_PATH self "${ROOT}" "${SOURCE}")
  get_filename_component(selfDir "${self}" DIRECTORY)
  packaged_path("${self}" packagedSelf)
  get_filename_component(packagedDir "/package/${packagedSelf}" DIRECTORY)
  string(REGEX MATCHALL "\\[[^]\n]*\\]\\([^)\n]*\\)" links "${content}")
  foreach(link IN LISTS links)
    string(REGEX MATCH "^\\[([^]\n]*)\\]\\(([^)\n]*)\\)$" parts "${link}")
    set(label "${CMAKE_MATCH_1}")
    set(target "${CMAKE_MATCH_2}")
    if(target MATCHES "^[a-zA-Z][a-zA-Z0-9+.-]*:" OR target MATCHES "^#")
      continue()  # a URL, or a place in the same file
    endif()
    string(REGEX MATCH "#.*$" anchor "${target}")
    string(REGEX REPLACE "#.*$" "" file "${target}")
    if(selfDir STREQUAL "")
      cmake_path(SET resolved NORMALIZE "${file}")
    else()
      cmake_path(SET resolved NORMALIZE "${selfDir}/${file}")
    endif()
    packaged_path("${resolved}" packagedTarget)
    if(packagedTarget STREQUAL "")
      set(replacement "${label} of the sources")
    else()
      file(RELATIVE_PATH relative "${packagedDir}" "/package/${packagedTarget}")
      if(label STREQUAL file)
        set(label "${relative}")  # a link named by its path is named by the packaged one
      endif()
      set(replacement "[${label}](${relative}${anchor})")
    endif()
    string(REPLACE "${link}" "${replacement}" content "${content}")
  endforeach()
endif()

if(CRLF)
  string(REPLACE "\n" "\r\n" content "${content}")
endif()
file(WRITE "${OUTPUT}" "${content}")
