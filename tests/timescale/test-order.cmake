# Read by CTest when the tests run, after every test is known: the tests
# that take longest start first when several run at once, so that none of
# them is left to run alone at the end. CTest learns every test's time
# from one run to the next (Testing/Temporary/CTestCostData.txt); this is
# the order for a build directory's first run (a test a build does not
# define is passed over). Figures are seconds on an idle machine, only
# compared with each other.
foreach(cost IN ITEMS e2e_first_run=40 companion_unit=30 companion_e2e=30 e2e_alerts=25
                      e2e_desktop=20 e2e_venue=15 e2e_triggers=12 splash_gui=10
                      e2e_venue_local=10)
  string(REPLACE "=" ";" cost "${cost}")
  list(GET cost 0 test)
  list(GET cost 1 seconds)
  set_tests_properties(${test} PROPERTIES COST ${seconds})
endforeach()
