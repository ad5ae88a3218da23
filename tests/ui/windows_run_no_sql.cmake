# The windows ask the store for notes, names and the config row; they never hold a statement.
# Run as `cmake -DUI_DIR=<src/ui> -P windows_run_no_sql.cmake`: fails naming every source line
# under UI_DIR that includes the statements, uses a recordset or runs or spells out SQL.
if(NOT IS_DIRECTORY "${UI_DIR}")
  message(FATAL_ERROR "UI_DIR is not a folder: '${UI_DIR}'")
endif()
file(GLOB_RECURSE sources "${UI_DIR}/*.cpp" "${UI_DIR}/*.h")
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources under ${UI_DIR}")
endif()
set(patterns
  "store/statements\\.h"
  "Recordset"
  "[A-Za-z]Sql\\("
  "[.>]execute(Script)?\\("
  "forEachRow"
  "sqlite3"
  "\\[(中心数据库|配置文件)\\]"
  "\"[ ]*([Ss][Ee][Ll][Ee][Cc][Tt]|[Uu][Pp][Dd][Aa][Tt][Ee]|[Ii][Nn][Ss][Ee][Rr][Tt]|[Dd][Ee][Ll][Ee][Tt][Ee]|BEGIN|COMMIT|ROLLBACK|SAVEPOINT|PRAGMA|VACUUM|CREATE|DROP|ALTER|ATTACH)[ ]")
set(found "")
foreach(source IN LISTS sources)
  foreach(pattern IN LISTS patterns)
    file(STRINGS "${source}" lines REGEX "${pattern}")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name "${UI_DIR}" "${source}")
      string(APPEND found "\n  ${name}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "SQL in the windows (it belongs in the store):${found}")
endif()
message(STATUS "${count} window sources hold no SQL")
