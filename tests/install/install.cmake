# The installed program: the build installed into a temporary root, started through its launcher,
# and the desktop files checked with Debian's validators and man.
foreach(name installed_run desktop_files)
  add_test(NAME install_${name} COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/${name}.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(install_${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endforeach()
