# The print service of the printing tests: a private cupsd with three test queues.
#
# Every tst_print* test requires the CTest fixture "cups", so `ctest` (or `ctest -R tst_print...`)
# first runs the test cups_start, which starts `cupsd -f` as root on a private configuration
# under JX_CUPS_DIR (a folder in /tmp named after this build folder), listening only on the
# socket JX_CUPS_DIR/cups.sock, and adds the queues with lpadmin; cups_stop stops that cupsd by
# its process id when the tests are done and removes the folder (set JX_CUPS_KEEP=1 in the
# environment of ctest to keep it, with its logs in JX_CUPS_DIR/log).
#
# What a test gets in its environment:
#   CUPS_SERVER      JX_CUPS_DIR/cups.sock: libcups, Qt's printing and lp/lpstat use the private
#                    service; CUPS_SERVERROOT points to an empty client folder
#   JX_CUPS_QUEUES   "jxtest-a jxtest-b jxtest-c", in the print service's order
#       jxtest-a     the default printer, PPD tests/fixtures/jxtest-a.ppd: A4, B5 (JIS), Postcard
#                    (100 x 148), Envelope Chou 3, Envelope Chou 4, Postcard Rotated (148 x 100),
#                    Name Tag (55 x 90, no standard code); custom sizes from 72 to 1000 x 1500 pt;
#                    sheets in whole points as the PPD states them (Postcard 283 x 420 pt);
#                    printable margins left 12, top 18, right 12, bottom 24 pt
#       jxtest-b     PPD tests/fixtures/jxtest-b.ppd: A4, US Letter, B5 (JIS), Postcard Rotated;
#                    no custom sizes; margins left 18, top 36, right 18, bottom 18 pt
#       jxtest-c     PPD tests/fixtures/jxtest-c.ppd: A4, US Letter, A5; no custom sizes, no B5,
#                    no postcard; margins 18 pt all round
#   JX_CUPS_OUT      cups-pdf writes each job to JX_CUPS_OUT/<queue>/<job title>.pdf (the title
#                    with blanks and other unsafe characters as "_"); give each job a title of
#                    its own (QtPrinterOptions::documentName) and read it with poppler's tools
# tests/cups/cupstest.h has the helpers to find the queues and wait for a job's PDF.
#
# Running one test program by hand: `ctest -R <name>` starts and stops the service around it.
# The service needs root (cupsd and the cups-pdf backend run as root).

string(MD5 jx_cups_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${jx_cups_hash}" 0 12 jx_cups_hash)
set(JX_CUPS_DIR "/tmp/jxcups-${jx_cups_hash}")
set(jx_cups_script ${CMAKE_CURRENT_LIST_DIR}/cupsfixture.sh)

add_test(NAME cups_start
  COMMAND bash ${jx_cups_script} start ${JX_CUPS_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
add_test(NAME cups_stop COMMAND bash ${jx_cups_script} stop ${JX_CUPS_DIR})
set_tests_properties(cups_start PROPERTIES FIXTURES_SETUP cups TIMEOUT 60)
set_tests_properties(cups_stop PROPERTIES FIXTURES_CLEANUP cups TIMEOUT 60)

# The job-state tests add queues of their own for a while; the other tests list the queues, so
# those run alone.
if(TARGET tst_jobstate)
  set_tests_properties(tst_jobstate PROPERTIES RUN_SERIAL TRUE)
endif()
foreach(name ${JX_TEST_NAMES})
  if(name MATCHES "^tst_(print|jobstate|history)")
    set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED cups)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "CUPS_SERVER=${JX_CUPS_DIR}/cups.sock"
      "CUPS_SERVERROOT=${JX_CUPS_DIR}/client"
      "JX_CUPS_OUT=${JX_CUPS_DIR}/out"
      "JX_CUPS_QUEUES=jxtest-a jxtest-b jxtest-c")
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION
      "LPDEST=unset:" "PRINTER=unset:")
  endif()
endforeach()

# The driver matrix's print service: a second private cupsd (fixture "cupsdrivers") with the
# queues of tests/cups/drivers.list, a driverless printer (drv-ipp) and the shifted printers,
# and no default printer. tst_drivers requires it (tst_drivers_names needs no service).
#   JX_CUPS_DRIVER_QUEUES  its queues
#   JX_CUPS_IPP_OUT        where the driverless printer keeps each job's document
#   JX_CUPS_LOG            its logs (page_log names each job's media)
#   JX_SHIFT_MM            the shifted printers' error on the sheet: right, down
set(JX_CUPS_DRV_DIR "/tmp/jxcupsd-${jx_cups_hash}")
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/drivers.list jx_driver_lines REGEX "^drv-")
set(jx_driver_queues "")
foreach(line ${jx_driver_lines})
  string(REGEX MATCH "^[^ \t]+" q "${line}")
  list(APPEND jx_driver_queues ${q})
endforeach()
list(APPEND jx_driver_queues drv-ipp drv-shift-p90 drv-shift-m90)
list(JOIN jx_driver_queues " " jx_driver_queues)
add_test(NAME cupsdrivers_start
  COMMAND bash ${jx_cups_script} start-drivers ${JX_CUPS_DRV_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
add_test(NAME cupsdrivers_stop COMMAND bash ${jx_cups_script} stop ${JX_CUPS_DRV_DIR})
set_tests_properties(cupsdrivers_start PROPERTIES FIXTURES_SETUP cupsdrivers TIMEOUT 120)
set_tests_properties(cupsdrivers_stop PROPERTIES FIXTURES_CLEANUP cupsdrivers TIMEOUT 60)
foreach(name ${JX_TEST_NAMES})
  if(name STREQUAL "tst_drivers")
    set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED cupsdrivers)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "CUPS_SERVER=${JX_CUPS_DRV_DIR}/cups.sock"
      "CUPS_SERVERROOT=${JX_CUPS_DRV_DIR}/client"
      "JX_CUPS_OUT=${JX_CUPS_DRV_DIR}/out"
      "JX_CUPS_LOG=${JX_CUPS_DRV_DIR}/log"
      "JX_CUPS_IPP_OUT=${JX_CUPS_DRV_DIR}/ipp"
      "JX_CUPS_QUEUES=${jx_driver_queues}"
      "JX_CUPS_DRIVER_QUEUES=${jx_driver_queues}"
      "JX_SHIFT_MM=0.8 -1.5")
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION
      "LPDEST=unset:" "PRINTER=unset:")
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  endif()
endforeach()
