# qx_add_resources(<target> <resdir>)
#
# Compiles every file under <resdir> into <target> (a shared library or an
# executable that links qxplatform): a generated C++ source holds the bytes
# and a registrar that hands the module's table to the platform when the
# module is loaded and takes it back when it is unloaded. FindResource,
# LoadResource and LoadString then find them by module, type and id.
#
# Layout: <resdir>/<TYPE>/<ID>[.ext]; see platform/kernel/README-resources.md.
#
# Run as a script (cmake -P) with QX_RES_DIR and QX_RES_OUT, this file is the
# generator itself, so the build needs no tool beyond CMake.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)  # a script starts with old policies
endif()
set(QX_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(qx_add_resources target resdir)
  get_filename_component(resdir "${resdir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${resdir}/*")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DQX_RES_DIR=${resdir}" "-DQX_RES_OUT=${out}" -P "${QX_RESOURCES_SCRIPT}"
    DEPENDS ${files} "${QX_RESOURCES_SCRIPT}"
    COMMENT "Compiling the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

# ---- generator (script mode) ----

# Number of a resource type name, or empty for a named type.
function(_qx_res_type_number name out)
  set(known CURSOR 1 BITMAP 2 ICON 3 MENU 4 DIALOG 5 STRING 6 FONTDIR 7 FONT 8 ACCELERATOR 9 RCDATA 10
            MESSAGETABLE 11 GROUP_CURSOR 12 GROUP_ICON 14 VERSION 16 DLGINCLUDE 17 PLUGPLAY 19 VXD 20
            ANICURSOR 21 ANIICON 22 HTML 23 MANIFEST 24)
  list(FIND known "${name}" at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET known ${at} number)
    set(${out} ${number} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# C++ initialiser fields for a type or name: `text, number`.
function(_qx_res_key text where out)
  if(text MATCHES "^[0-9]+$")
    if(text GREATER 65535)
      message(FATAL_ERROR "${where}: resource number ${text} is above 65535")
    endif()
    set(${out} "nullptr, ${text}" PARENT_SCOPE)
  elseif(text MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    string(TOUPPER "${text}" upper)
    set(${out} "L\"${upper}\", 0" PARENT_SCOPE)
  else()
    message(FATAL_ERROR "${where}: '${text}' is neither a number nor a name of letters, digits and '_'")
  endif()
endfunction()

# Every line of a string table must be blank, a '#' comment or "<id> <text>".
function(_qx_res_check_strings file)
  file(READ "${file}" bom LIMIT 3 HEX)
  if(bom STREQUAL "efbbbf")
    file(READ "${file}" content OFFSET 3)
  else()
    file(READ "${file}" content)
  endif()
  # Keeps CMake's list splitting off the text.
  string(REPLACE ";" "," content "${content}")
  string(REPLACE "[" "(" content "${content}")
  string(REPLACE "]" ")" content "${content}")
  string(REGEX MATCHALL "[^\n]*\n|[^\n]+" lines "${content}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "\r?\n$" "" line "${line}")
    if(line MATCHES "^[ \t]*$" OR line MATCHES "^[ \t]*#")
      continue()
    endif()
    if(NOT line MATCHES "^[ \t]*([0-9]+)([ \t]|$)")
      message(FATAL_ERROR "${file}:${number}: expected '<id> <text>'")
    endif()
    if(CMAKE_MATCH_1 GREATER 65535)
      message(FATAL_ERROR "${file}:${number}: string id ${CMAKE_MATCH_1} is above 65535")
    endif()
  endforeach()
endfunction()

function(_qx_res_generate resdir out)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${resdir}" "${resdir}/*")
  list(SORT files)
  set(arrays "")
  set(entries "")
  set(seen "")
  set(index 0)
  foreach(rel IN LISTS files)
    get_filename_component(leaf "${rel}" NAME)
    if(leaf MATCHES "^\\." OR leaf MATCHES "~$")
      continue()  # editor and version-control leftovers
    endif()
    if(NOT rel MATCHES "^([^/]+)/([^/]+)$")
      message(FATAL_ERROR "${resdir}/${rel}: resources lie at <TYPE>/<ID>[.ext]")
    endif()
    set(type "${CMAKE_MATCH_1}")
    get_filename_component(id "${CMAKE_MATCH_2}" NAME_WE)
    # <ID>.<LANGID>[.ext]: a resource of one language (1031 German, 1033 English).
    set(language 0)
    if(leaf MATCHES "^[^.]+\\.([0-9]+)(\\.|$)")
      set(language ${CMAKE_MATCH_1})
      if(language GREATER 65535)
        message(FATAL_ERROR "${resdir}/${rel}: language ${language} is above 65535")
      endif()
    endif()
    string(TOUPPER "${type}" upperType)
    _qx_res_type_number("${upperType}" typeNumber)
    if(typeNumber)
      set(type ${typeNumber})
    endif()
    if(type STREQUAL "6")
      _qx_res_check_strings("${resdir}/${rel}")
    endif()
    _qx_res_key("${type}" "${resdir}/${rel}" typeKey)
    _qx_res_key("${id}" "${resdir}/${rel}" idKey)
    if("${typeKey}|${idKey}|${language}" IN_LIST seen)
      message(FATAL_ERROR "${resdir}/${rel}: a second resource of the same type, id and language")
    endif()
    list(APPEND seen "${typeKey}|${idKey}|${language}")

    file(READ "${resdir}/${rel}" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    if(size EQUAL 0)
      set(bytes "0")  # an array may not be empty; the size says 0
    else()
      string(REPEAT "[0-9a-f]" 32 row)  # sixteen bytes a line
      string(REGEX REPLACE "(${row})" "\\1\n    " bytes "${hex}")
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
    endif()
    string(APPEND arrays "// ${rel}\nconst BYTE kData${index}[] = {\n    ${bytes}};\n")
    string(APPEND entries "    {${typeKey}, ${idKey}, kData${index}, ${size}, ${language}},\n")
    math(EXPR index "${index} + 1")
  endforeach()

  if(index EQUAL 0)
    set(table "const qx::ResourceEntry* const kEntries = nullptr;\nconstexpr size_t kCount = 0;\n")
  else()
    set(table "const qx::ResourceEntry kEntries[] = {\n${entries}};\nconstexpr size_t kCount = sizeof kEntries / sizeof kEntries[0];\n")
  endif()
  set(text "// Generated by qx_add_resources from ${resdir}: do not edit.
#include \"kernel/resources.h\"

namespace {

${arrays}
${table}
// Any address in the module tells the platform which module this is.
const char kAnchor = 0;

struct Registrar {
  Registrar() { qx::RegisterResources(&kAnchor, kEntries, kCount); }
  ~Registrar() { qx::UnregisterResources(&kAnchor); }
  Registrar(const Registrar&) = delete;
  Registrar& operator=(const Registrar&) = delete;
} registrar;

}  // namespace
")
  file(WRITE "${out}" "${text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED QX_RES_DIR AND DEFINED QX_RES_OUT)
  _qx_res_generate("${QX_RES_DIR}" "${QX_RES_OUT}")
endif()
