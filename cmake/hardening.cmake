# Debian's hardening flags for an optimised build: _FORTIFY_SOURCE, the stack protector, format
# checks, RELRO and BIND_NOW, as dpkg-buildflags gives them (its own -O and -g left to the build
# type). Sanitizer and fuzz builds keep their own instrumentation instead.
option(JX_HARDENING "Compile and link with Debian's hardening flags (dpkg-buildflags)" ON)
find_program(JX_DPKG_BUILDFLAGS dpkg-buildflags)
set(jx_optimised RelWithDebInfo Release MinSizeRel)
if(JX_HARDENING AND JX_DPKG_BUILDFLAGS AND NOT JX_SANITIZE AND NOT JX_FUZZ
   AND CMAKE_BUILD_TYPE IN_LIST jx_optimised)
  set(jx_flags "")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${JX_DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      continue()
    endif()
    separate_arguments(value UNIX_COMMAND "${value}")
    # -O and -g come from the build type, paths stay as they are; PIE is Qt's -fPIC already.
    list(FILTER value EXCLUDE REGEX "^(-O[0-9s]?|-g.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*|-fPIE|-pie)$")
    if(kind STREQUAL LDFLAGS)
      add_link_options(${value})
    else()
      add_compile_options(${value})
    endif()
    list(APPEND jx_flags ${value})
  endforeach()
  message(STATUS "Hardening flags: ${jx_flags}")
endif()
