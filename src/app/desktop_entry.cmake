# The Exec and TryExec values of the installed talvenor.desktop, for a program path that may
# hold any character: included by the install step, which then writes the entry from
# talvenor.desktop.in with configure_file.
#
# Exec holds the path as one quoted argument: inside the quotes '"', '`', '$' and '\' take a
# backslash, '%' is written '%%' (a field code otherwise), and then the whole value, like
# every string value of the file, writes each '\' as '\\'. TryExec is a plain string value.

# talvenor_desktop_exec(PROGRAM EXEC_VAR TRYEXEC_VAR): the two values for PROGRAM.
function(talvenor_desktop_exec program exec_var tryexec_var)
  set(arg "${program}")
  string(REPLACE "\\" "\\\\" arg "${arg}")
  string(REPLACE "\"" "\\\"" arg "${arg}")
  string(REPLACE "`" "\\`" arg "${arg}")
  string(REPLACE "$" "\\$" arg "${arg}")
  string(REPLACE "%" "%%" arg "${arg}")
  set(exec "\"${arg}\"")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  set(tryexec "${program}")
  string(REPLACE "\\" "\\\\" tryexec "${tryexec}")
  set(${exec_var} "${exec}" PARENT_SCOPE)
  set(${tryexec_var} "${tryexec}" PARENT_SCOPE)
endfunction()
