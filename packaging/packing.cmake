# Read by cpack per generator: the Debian package carries its kind file and
# Debian's documents, the plain archive only the program (no kind file reads
# as the archive).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL tazu deb)
else()
  set(CPACK_COMPONENTS_ALL tazu)
endif()
