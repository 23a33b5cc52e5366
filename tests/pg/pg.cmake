# The database server of the ledger's tests: a private PostgreSQL.
#
# Every tst_ledger* test requires the CTest fixture "pg", so `ctest` (or `ctest -R tst_ledger`)
# first runs pg_start, which runs initdb into JX_PG_DIR (a folder in /tmp named after this build
# folder) and starts the server as an unprivileged user (PostgreSQL refuses root) with no TCP
# at all, its socket in JX_PG_DIR/sock; pg_stop stops it by its process id and removes the folder
# (JX_PG_KEEP=1 in the environment of ctest keeps it, with its log in JX_PG_DIR/log).
#
# What a test gets in its environment:
#   JX_PG_LINE     the connection line of the database "jxledger" as the role "jxtally"
#                  (password "jx-test-secret"); a test makes a database of its own with
#                  tests/pg/pgtest.h so tests never see each other's runs
#   JX_PG_SOCKET   the socket folder; the role "jxadmin" logs in there without a password
#   JX_PG_FIXTURE  the script, for a test that starts, halts and resumes a server of its own
# The ledger's tests also get the print service (the fixture "cups").

string(MD5 jx_pg_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${jx_pg_hash}" 0 12 jx_pg_hash)
set(JX_PG_DIR "/tmp/jxpg-${jx_pg_hash}")
set(jx_pg_script ${CMAKE_CURRENT_LIST_DIR}/pgfixture.sh)

add_test(NAME pg_start COMMAND bash ${jx_pg_script} start ${JX_PG_DIR})
add_test(NAME pg_stop COMMAND bash ${jx_pg_script} stop ${JX_PG_DIR})
set_tests_properties(pg_start PROPERTIES FIXTURES_SETUP pg TIMEOUT 60)
set_tests_properties(pg_stop PROPERTIES FIXTURES_CLEANUP pg TIMEOUT 60)

foreach(name ${JX_TEST_NAMES})
  if(name MATCHES "^tst_ledger")
    set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED pg cups)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "JX_PG_LINE=postgresql://jxtally:jx-test-secret@/jxledger?host=${JX_PG_DIR}/sock"
      "JX_PG_SOCKET=${JX_PG_DIR}/sock"
      "JX_PG_FIXTURE=${jx_pg_script}"
      "CUPS_SERVER=${JX_CUPS_DIR}/cups.sock"
      "CUPS_SERVERROOT=${JX_CUPS_DIR}/client"
      "JX_CUPS_OUT=${JX_CUPS_DIR}/out"
      "JX_CUPS_QUEUES=jxtest-a jxtest-b jxtest-c")
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION
      "LPDEST=unset:" "PRINTER=unset:")
  endif()
endforeach()
