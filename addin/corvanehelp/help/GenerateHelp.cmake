# Writes the master help's sources from the native API's public header: one page per exported
# function (its prototype and one line about it), a Qt help project over the pages, and
# MASTER.html with every page under one anchor per function name.
#   cmake -DHEADER=api/qlpcapi.h -DOUT=<folder> -P GenerateHelp.cmake

file(READ "${HEADER}" text)
# Semicolons would split CMake's lists: carry them as a mark.
string(REPLACE ";" "@SEMI@" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

function(escape out value)
  string(REPLACE "&" "&amp;" value "${value}")
  string(REPLACE "<" "&lt;" value "${value}")
  string(REPLACE ">" "&gt;" value "${value}")
  string(REPLACE "@SEMI@" ";" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

set(section "native API")
set(comment "")
set(pending "")
set(names "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(pending)
    string(APPEND pending " ${line}")
    if(line MATCHES "@SEMI@$")
      set(proto "${pending}")
      set(pending "")
    else()
      continue()
    endif()
  elseif(line MATCHES "^// --- ([^-]+) -")
    string(STRIP "${CMAKE_MATCH_1}" section)
    string(REGEX REPLACE " \\(.*" "" section "${section}")
    set(comment "")
    continue()
  elseif(line MATCHES "^// (.*)")
    if(comment STREQUAL "")
      set(comment "${CMAKE_MATCH_1}")
    endif()
    continue()
  elseif(line MATCHES "^QLPCAPI_EXPORT ")
    if(line MATCHES "@SEMI@$")
      set(proto "${line}")
    else()
      set(pending "${line}")
      continue()
    endif()
  else()
    set(comment "")
    continue()
  endif()
  # A whole prototype.
  string(REGEX REPLACE "^QLPCAPI_EXPORT +" "" proto "${proto}")
  string(REGEX REPLACE "  +" " " proto "${proto}")
  string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)\\(" found "${proto}")
  set(name "${CMAKE_MATCH_1}")
  if(name STREQUAL "")
    set(comment "")
    continue()
  endif()
  if(comment STREQUAL "")
    set(about "A call of the native API's ${section} group.")
  else()
    # The first sentence of the comment above the prototype.
    string(REGEX REPLACE "\\. .*" "." about "${comment}")
  endif()
  list(APPEND names "${name}")
  set(proto_${name} "${proto}")
  set(about_${name} "${about}")
  set(comment "")
endforeach()

list(SORT names)
file(MAKE_DIRECTORY "${OUT}/html")
set(toc "")
set(keywords "")
set(master "<html><head><title>Native API</title></head><body>\n<h1>Native API</h1>\n")
set(list_items "")
foreach(name IN LISTS names)
  escape(proto "${proto_${name}}")
  escape(about "${about_${name}}")
  set(body "<h1>${name}</h1>\n<pre>${proto}</pre>\n<p>${about}</p>\n")
  file(WRITE "${OUT}/html/${name}.html"
    "<html><head><title>${name}</title></head><body>\n${body}</body></html>\n")
  string(APPEND toc "      <section title=\"${name}\" ref=\"${name}.html\"/>\n")
  string(APPEND keywords "      <keyword name=\"${name}\" id=\"${name}\" ref=\"${name}.html\"/>\n")
  string(APPEND list_items "<li><a href=\"${name}.html\">${name}</a></li>\n")
  string(APPEND master "<a id=\"${name}\" name=\"${name}\"></a>\n${body}<hr/>\n")
endforeach()
string(APPEND master "</body></html>\n")
file(WRITE "${OUT}/html/index.html"
  "<html><head><title>Native API</title></head><body>\n<h1>Native API</h1>\n<ul>\n${list_items}</ul>\n</body></html>\n")
file(WRITE "${OUT}/MASTER.html" "${master}")
file(WRITE "${OUT}/html/master.qhp"
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<QtHelpProject version=\"1.0\">
  <namespace>com.corvane.master</namespace>
  <virtualFolder>doc</virtualFolder>
  <filterSection>
    <toc>
      <section title=\"Native API\" ref=\"index.html\">
${toc}      </section>
    </toc>
    <keywords>
${keywords}    </keywords>
    <files>
      <file>*.html</file>
    </files>
  </filterSection>
</QtHelpProject>
")
