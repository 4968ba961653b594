# cmake -DSCDOC=... -DGZIP=... -DSOURCE=x.1.scd -DPAGE=x.1 -P scdoc.cmake: PAGE and PAGE.gz.
execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE} OUTPUT_FILE ${PAGE}.part
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${PAGE}.part)
  message(FATAL_ERROR "scdoc failed on ${SOURCE}")
endif()
file(RENAME ${PAGE}.part ${PAGE})
execute_process(COMMAND ${GZIP} -9 -n -c ${PAGE} OUTPUT_FILE ${PAGE}.gz.part RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${PAGE}")
endif()
file(RENAME ${PAGE}.gz.part ${PAGE}.gz)
