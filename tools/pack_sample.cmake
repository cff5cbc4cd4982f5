# Packs the sample database as #1sample/datafile.dat into Trxw10.cmp.
# Usage: cmake -DDB=<datafile.dat> -DSTAGE=<work folder> -DOUT=<Trxw10.cmp> -P pack_sample.cmake
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/#1sample")
file(COPY_FILE "${DB}" "${STAGE}/#1sample/datafile.dat")
file(REMOVE "${OUT}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUT}" --format=zip "#1sample/datafile.dat"
  WORKING_DIRECTORY "${STAGE}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS "${OUT}")
  message(FATAL_ERROR "packing ${OUT} failed")
endif()
