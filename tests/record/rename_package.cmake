# Copies a schema with its package renamed (cmake -P, with IN, OUT, FROM, TO):
# the peer classes must not share the C++ namespace of our own messages.
file(READ ${IN} text)
string(REPLACE "package ${FROM};" "package ${TO};" renamed "${text}")
if(renamed STREQUAL text)
  message(FATAL_ERROR "no 'package ${FROM};' line in ${IN}")
endif()
file(WRITE ${OUT} "${renamed}")
