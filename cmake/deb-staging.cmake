# Run by CPack on the staged package before it is packed (CPACK_PRE_BUILD_SCRIPTS): the
# launchers in /usr/bin become absolute links into the program folder (they cross from /usr
# into /opt), and the programs lose the .comment and .note sections strip leaves, as Debian's
# own packages do.
set(jx_root "${CPACK_TEMPORARY_DIRECTORY}")
set(jx_done 0)
foreach(name jxtally jxtally-sendkey)
  set(link "${jx_root}/usr/bin/${name}")
  set(program "${jx_root}@JX_PROGRAM_DIR@/${name}")
  if(NOT IS_SYMLINK "${link}" OR NOT EXISTS "${program}")
    message(FATAL_ERROR "not staged as expected: ${link}, ${program}")
  endif()
  file(REMOVE "${link}")
  file(CREATE_LINK "@JX_PROGRAM_DIR@/${name}" "${link}" SYMBOLIC)
  execute_process(COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment --remove-section=.note "${program}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objcopy failed on ${program}")
  endif()
endforeach()
