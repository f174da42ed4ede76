# cmake -DINPUT=file -DOUTPUT=file.gz -P Gzip.cmake: compresses INPUT the way
# Debian policy wants documentation compressed, gzip -9n (the highest level,
# and no file name or time in the header, so that a rebuild is identical).
execute_process(COMMAND gzip -9nc ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "gzip -9n ${INPUT} failed: ${status}")
endif()
