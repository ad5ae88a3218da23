# talvenor_platform_sources(<target> WINDOWS <files...> UNIX <files...>
#                           [WINDOWS_LINK <libraries...>])
# Adds to target the files of the platform being built (WINDOWS on Windows, UNIX on Linux
# and every other system) and records both lists on the target, as the properties
# TALVENOR_WINDOWS_SOURCES and TALVENOR_UNIX_SOURCES, so that the Windows syntax check
# (tests/windows) knows every source meant for Windows whatever platform configures.
# WINDOWS_LINK names libraries the Windows files need (linked privately on Windows only);
# the syntax check takes the include folders of those that are targets here.
#
# A target that exists only off Windows sets TALVENOR_NOT_FOR_WINDOWS to TRUE instead.
function(talvenor_platform_sources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "WINDOWS;UNIX;WINDOWS_LINK")
  if(WIN32)
    target_sources(${target} PRIVATE ${arg_WINDOWS})
    if(arg_WINDOWS_LINK)
      target_link_libraries(${target} PRIVATE ${arg_WINDOWS_LINK})
    endif()
  else()
    target_sources(${target} PRIVATE ${arg_UNIX})
  endif()
  list(TRANSFORM arg_WINDOWS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  list(TRANSFORM arg_UNIX PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set_property(TARGET ${target} APPEND PROPERTY TALVENOR_WINDOWS_SOURCES ${arg_WINDOWS})
  set_property(TARGET ${target} APPEND PROPERTY TALVENOR_UNIX_SOURCES ${arg_UNIX})
  set_property(TARGET ${target} APPEND PROPERTY TALVENOR_WINDOWS_LINK ${arg_WINDOWS_LINK})
endfunction()
